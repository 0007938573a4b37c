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
// A clock this close to the capture's is read as it is, without resampling: over a
// 20 s window a thousandth of a ppm moves the chips by 4e-5 of a sample.
constexpr double kLeastRescalePpm = 1e-3;
// The carrier is nudged only by a residual under the acquisition's resolution, and
// never by one under this: a line finer than a tenth of a hertz is not told apart.
constexpr double kLeastResidualReachHz = 0.1;
// The grids tried: the lock's nearest sample and one either side.
constexpr int kGrids = 3;

// Where the lock's chip grid falls in a window that starts at baseband sample `first`.
struct GridPlace {
  int64_t firstChip = 0;  // the grid's first chip in the window
  double at = 0;          // where it starts there, in rescaled samples
  int nearest = 0;        // ... and the nearest whole sample
};

GridPlace PlaceGrid(int64_t first, const Lock& lock) {
  GridPlace g;
  const double perChip = lock.SamplesPerChip();
  const double fromZero = static_cast<double>(first) - lock.chipZero;
  g.firstChip = static_cast<int64_t>(std::ceil((fromZero + kLeadSamples * lock.timeScale) / perChip));
  g.at = (lock.chipZero + static_cast<double>(g.firstChip) * perChip - static_cast<double>(first)) /
         lock.timeScale;
  g.nearest = static_cast<int>(std::lround(g.at));
  return g;
}

// The window on the lock's carrier and the chips' own clock.
std::vector<Complex> OnLockCarrier(const std::vector<Complex>& window, int64_t first, const Lock& lock) {
  std::vector<Complex> z = window;
  const double startSeconds = static_cast<double>(first) / dsp::kBasebandRate;
  dsp::RemoveCarrierLine(z, lock.CarrierAt(startSeconds) - dsp::kNominalCarrier, lock.driftHzPerSec);
  const double ppm = (lock.timeScale - 1) * 1e6;
  if (std::abs(ppm) > kLeastRescalePpm) z = dsp::Rescale(z, ppm);
  return z;
}

// The code's timing: the grids either side of the lock's, by their peaks' energy.
struct Grids {
  dsp::Despread despread[kGrids];
  double energy[kGrids] = {};
  int best = 0;
};

void DespreadNear(const std::vector<Complex>& z, int nearest, const Lock& lock, Grids& grids) {
  for (int i = 0; i < kGrids; ++i) {
    grids.despread[i] = dsp::DespreadAt(z, nearest + i - 1, lock.plan, lock.chipNoise);
    grids.energy[i] = dsp::PeakEnergy(grids.despread[i].correlation);
  }
  grids.best = static_cast<int>(std::max_element(grids.energy, grids.energy + kGrids) - grids.energy);
}

// The complete characters that pass the gate, both in noise sigmas and over the
// correlation's own spread where they lie.
std::vector<dsp::DecodedCharacter> GatedCharacters(const dsp::Despread& used, const Lock& lock,
                                                   const dsp::ReceiverSettings& settings) {
  const std::vector<double> spread = dsp::CorrelationScale(used.correlation);
  std::vector<dsp::DecodedCharacter> kept;
  for (const dsp::DecodedCharacter& c : dsp::DecodeCharacters(used, lock.plan, lock.chipNoise, settings)) {
    double s =
        spread.empty()
            ? 1.0
            : spread[std::min(static_cast<size_t>(std::max<int64_t>(c.leadInChip, 0)), spread.size() - 1)];
    if (!c.complete || c.meanMetric < dsp::kCharacterGate || c.meanMetric / s < dsp::kCharacterGate) continue;
    kept.push_back(c);
  }
  return kept;
}

// The levels the keyed line shows, and the kept characters counted on the lock's grid.
void ReportKept(const std::vector<Complex>& z, const dsp::Despread& used, const Lock& lock,
                const std::vector<dsp::DecodedCharacter>& kept, int64_t firstChip, WindowResult& out) {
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
    w.decoded.leadInChip += firstChip;
    w.decoded.endChip += firstChip;
    out.characters.push_back(w);
  }
}

// Follow the code's timing: the peak between the three grids, against the lock's.
void FollowTiming(const Grids& grids, const GridPlace& place, Lock& lock) {
  const double* e = grids.energy;
  double denominator = e[0] - 2 * e[1] + e[2];
  double peak = grids.best - 1.0;
  if (denominator < 0) peak = std::clamp(0.5 * (e[0] - e[2]) / denominator, -1.0, 1.0);
  double error = (place.nearest + peak) - place.at;
  lock.chipZero += kTimingGain * error * lock.timeScale;
}

// Follow the carrier: the residual line over the keyed chips.
void FollowCarrier(const dsp::Despread& used, const std::vector<dsp::DecodedCharacter>& kept, int64_t first,
                   Lock& lock) {
  if (lock.plan.combining != dsp::Combining::Coherent) return;
  size_t begin = static_cast<size_t>(kept.front().leadInChip);
  size_t end = std::min(static_cast<size_t>(kept.back().endChip), used.reference.size());
  if (begin >= end) return;
  std::vector<Complex> keyed(used.reference.begin() + static_cast<long>(begin),
                             used.reference.begin() + static_cast<long>(end));
  dsp::ResidualLine residual =
      dsp::MeasureResidual(keyed, lock.chipNoise / (2 * lock.plan.referenceHalfChips + 1));
  if (!residual.ok || std::abs(residual.hz) >= std::max(lock.resolutionHz, kLeastResidualReachHz)) return;
  double keyedSeconds =
      (static_cast<double>(first) +
       (used.offset + static_cast<double>(begin) * dsp::kBasebandPerChip) * lock.timeScale) /
      dsp::kBasebandRate;
  double hz = lock.CarrierAt(keyedSeconds) + kFrequencyGain * residual.hz;
  lock.refSeconds = keyedSeconds;
  lock.carrierHz = hz;
  lock.driftHzPerSec += kDriftGain * residual.driftHzPerSec;
}

}  // namespace

double Lock::SamplesPerChip() const { return dsp::kBasebandPerChip * timeScale; }

WindowResult WindowDecoder::Decode(const std::vector<Complex>& window, int64_t first, Lock& lock) const {
  WindowResult out;
  const std::vector<Complex> z = OnLockCarrier(window, first, lock);
  const GridPlace place = PlaceGrid(first, lock);
  Grids grids;
  DespreadNear(z, place.nearest, lock, grids);
  const dsp::Despread& used = grids.despread[grids.best];
  out.firstChip = place.firstChip;
  out.endChip = place.firstChip + static_cast<int64_t>(used.chips.size());
  const std::vector<dsp::DecodedCharacter> kept = GatedCharacters(used, lock, settings_);
  ReportKept(z, used, lock, kept, place.firstChip, out);
  if (kept.empty()) return out;
  FollowTiming(grids, place, lock);
  FollowCarrier(used, kept, first, lock);
  return out;
}

}  // namespace emesig::listen
