#include "listen/WindowDecoder.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/ClockTracker.h"
#include "dsp/receiver/CodeTimingDecoder.h"
#include "dsp/receiver/LevelMeter.h"

namespace emesig::listen {

using dsp::Complex;

namespace {

// How fast the chip grid and the carrier follow what a window measures: a window
// overlaps the last by all but an update, so each step takes a small share.
constexpr double kTimingGain = 0.1;
constexpr double kFrequencyGain = 0.3;
constexpr double kDriftGain = 0.05;
// The grid's first chip sits this many samples into the window, so one sample either
// side is still inside it.
constexpr double kLeadSamples = 2;

}  // namespace

double Lock::SamplesPerChip() const { return dsp::kBasebandPerChip * timeScale; }

WindowResult WindowDecoder::Decode(const std::vector<Complex>& window, int64_t first, Lock& lock) const {
  WindowResult out;
  const double startSeconds = static_cast<double>(first) / dsp::kBasebandRate;
  std::vector<Complex> z = window;
  dsp::RemoveCarrierLine(z, lock.CarrierAt(startSeconds) - dsp::kNominalCarrier, lock.driftHzPerSec);
  const double scale = lock.timeScale;
  const double ppm = (scale - 1) * 1e6;
  if (std::abs(ppm) > 1e-3) z = dsp::Rescale(z, ppm);

  // The grid's first chip in the window and where it falls there, in rescaled samples.
  const double perChip = lock.SamplesPerChip();
  const double fromZero = static_cast<double>(first) - lock.chipZero;
  const int64_t k0 = static_cast<int64_t>(std::ceil((fromZero + kLeadSamples * scale) / perChip));
  const double at = (lock.chipZero + static_cast<double>(k0) * perChip - static_cast<double>(first)) / scale;
  const int nearest = static_cast<int>(std::lround(at));

  // The code's timing: the grids either side of the lock's, by their peaks' energy.
  dsp::Despread d[3];
  double energy[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = dsp::DespreadAt(z, nearest + i - 1, lock.plan, lock.chipNoise);
    energy[i] = dsp::PeakEnergy(d[i].correlation);
  }
  const int best = static_cast<int>(std::max_element(energy, energy + 3) - energy);
  const dsp::Despread& used = d[best];
  out.firstChip = k0;
  out.endChip = k0 + static_cast<int64_t>(used.chips.size());

  const std::vector<double> spread = dsp::CorrelationScale(used.correlation);
  std::vector<dsp::DecodedCharacter> kept;
  for (const dsp::DecodedCharacter& c : dsp::DecodeCharacters(used, lock.plan, lock.chipNoise, settings_)) {
    double s =
        spread.empty()
            ? 1.0
            : spread[std::min(static_cast<size_t>(std::max<int64_t>(c.leadInChip, 0)), spread.size() - 1)];
    if (!c.complete || c.meanMetric < dsp::kCharacterGate || c.meanMetric / s < dsp::kCharacterGate) continue;
    kept.push_back(c);
  }
  const dsp::KeyedLine line =
      dsp::MeasureKeyedLine(z, used.offset, dsp::KeyedChipPhases(kept, used.chips.size()));
  const dsp::Levels levels = dsp::MeasureLevels(line, lock.plan, lock.chipNoise, kept);
  out.levelsKnown = levels.known;
  if (levels.known) {
    double snr = levels.ecN0 / (dsp::kChipSeconds * dsp::kNoiseBandwidthHz);
    out.cn0DbHz = 10 * std::log10(snr * dsp::kNoiseBandwidthHz);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    WindowCharacter w{kept[i], levels.known ? levels.ebN0[i] : 0};
    w.decoded.leadInChip += k0;
    w.decoded.endChip += k0;
    out.characters.push_back(w);
  }
  if (kept.empty()) return out;

  // Follow the code's timing: the peak between the three grids, against the lock's.
  double denominator = energy[0] - 2 * energy[1] + energy[2];
  double peak = best - 1.0;
  if (denominator < 0) peak = std::clamp(0.5 * (energy[0] - energy[2]) / denominator, -1.0, 1.0);
  double error = (nearest + peak) - at;
  lock.chipZero += kTimingGain * error * scale;

  // Follow the carrier: the residual line over the keyed chips.
  if (lock.plan.combining != dsp::Combining::Coherent) return out;
  size_t begin = static_cast<size_t>(kept.front().leadInChip);
  size_t end = std::min(static_cast<size_t>(kept.back().endChip), used.reference.size());
  if (begin >= end) return out;
  std::vector<Complex> keyed(used.reference.begin() + static_cast<long>(begin),
                             used.reference.begin() + static_cast<long>(end));
  dsp::ResidualLine residual =
      dsp::MeasureResidual(keyed, lock.chipNoise / (2 * lock.plan.referenceHalfChips + 1));
  if (!residual.ok || std::abs(residual.hz) >= std::max(lock.resolutionHz, 0.1)) return out;
  double keyedSeconds = (static_cast<double>(first) +
                         (used.offset + static_cast<double>(begin) * dsp::kBasebandPerChip) * scale) /
                        dsp::kBasebandRate;
  double hz = lock.CarrierAt(keyedSeconds) + kFrequencyGain * residual.hz;
  lock.refSeconds = keyedSeconds;
  lock.carrierHz = hz;
  lock.driftHzPerSec += kDriftGain * residual.driftHzPerSec;
  return out;
}

}  // namespace emesig::listen
