#include "dsp/receiver/CarrierTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/ChipFilter.h"
#include "dsp/core/LineOscillator.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

void RemoveCarrierLine(std::vector<Complex>& z, double basebandHz, double drift) {
  const LineOscillator line(basebandHz, drift, kBasebandRate);
  for (size_t n = 0; n < z.size(); ++n) z[n] *= std::conj(line.At(n));
}

constexpr double kReferenceSpreadSeconds = 0.2;

TrackingPlan PlanTracking(double spreadHz, double resolutionHz) {
  TrackingPlan plan;
  if (spreadHz < resolutionHz + 0.4) return plan;  // an unspread line measures the resolution
  // A spread line still carries the keyed signal's unmodulated half, so the carrier
  // phase is followed with an average short enough to hold it: over 0.2 / spread
  // seconds either side the fading keeps more than nine tenths of its correlation.
  long half = std::lround(kReferenceSpreadSeconds / spreadHz / kChipSeconds);
  if (half >= 1) {
    plan.referenceHalfChips = static_cast<int>(std::min<long>(half, plan.referenceHalfChips));
    return plan;
  }
  // Too wide (beyond about 48 Hz) to follow even over three chips: blocks added in power.
  plan.combining = Combining::NonCoherent;
  double blockSeconds = 0.12 / std::max(spreadHz, 0.1);
  plan.blockChips = std::clamp(static_cast<int>(std::lround(blockSeconds / kChipSeconds)), 2, 21);
  return plan;
}

std::vector<Complex> TrackReference(const std::vector<Complex>& chips, int halfChips) {
  return MovingAverage(chips, halfChips);
}

std::vector<Complex> TrackDecidedReference(const std::vector<Complex>& chips,
                                           const std::vector<int8_t>& phases, int halfChips) {
  // A chip sent at 0 degrees is the carrier g, one at 90 degrees j g; the reference
  // sits between them, at g (1 + j) / 2.
  const Complex toReference0(0.5, 0.5), toReference90(0.5, -0.5);
  std::vector<Complex> turned(chips.size());
  for (size_t k = 0; k < chips.size(); ++k) {
    const int8_t phase = k < phases.size() ? phases[k] : int8_t{-1};
    turned[k] = phase == 0 ? chips[k] * toReference0 : phase == 1 ? chips[k] * toReference90 : chips[k];
  }
  std::vector<Complex> reference = MovingAverage(turned, halfChips);
  // MovingAverage divides by the samples in reach: take the chip's own share out.
  const size_t n = chips.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t lo = k >= static_cast<size_t>(halfChips) ? k - static_cast<size_t>(halfChips) : 0;
    const size_t hi = std::min(n - 1, k + static_cast<size_t>(halfChips));
    const double count = static_cast<double>(hi - lo + 1);
    if (count > 1) reference[k] = (reference[k] * count - turned[k]) / (count - 1);
  }
  return reference;
}

ResidualLine MeasureResidual(const std::vector<Complex>& reference, double chipNoise) {
  ResidualLine line;
  const size_t step = 30;
  std::vector<double> t, phase, w;
  double last = 0;
  bool started = false;
  for (size_t k = 0; k < reference.size(); k += step) {
    double power = std::norm(reference[k]);
    if (power < 4 * chipNoise) continue;
    double p = std::arg(reference[k]);
    if (started) {
      while (p - last > std::numbers::pi) p -= 2 * std::numbers::pi;
      while (p - last < -std::numbers::pi) p += 2 * std::numbers::pi;
    }
    started = true;
    last = p;
    t.push_back(static_cast<double>(k) * kChipSeconds);
    phase.push_back(p);
    w.push_back(power);
  }
  if (t.size() < 8) return line;
  // Least squares on phase = a + b t + c t^2.
  double s[5] = {}, r[3] = {};
  for (size_t i = 0; i < t.size(); ++i) {
    double tp = 1;
    for (int j = 0; j < 5; ++j, tp *= t[i]) s[j] += w[i] * tp;
    r[0] += w[i] * phase[i];
    r[1] += w[i] * phase[i] * t[i];
    r[2] += w[i] * phase[i] * t[i] * t[i];
  }
  double m[3][4] = {{s[0], s[1], s[2], r[0]}, {s[1], s[2], s[3], r[1]}, {s[2], s[3], s[4], r[2]}};
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int i = c + 1; i < 3; ++i)
      if (std::abs(m[i][c]) > std::abs(m[pivot][c])) pivot = i;
    std::swap(m[c], m[pivot]);
    if (std::abs(m[c][c]) < 1e-300) return line;
    for (int i = 0; i < 3; ++i) {
      if (i == c) continue;
      double f = m[i][c] / m[c][c];
      for (int j = c; j < 4; ++j) m[i][j] -= f * m[c][j];
    }
  }
  double b = m[1][3] / m[1][1], c2 = m[2][3] / m[2][2];
  line.hz = b / (2 * std::numbers::pi);
  line.driftHzPerSec = c2 / std::numbers::pi;
  line.ok = std::isfinite(line.hz) && std::isfinite(line.driftHzPerSec);
  return line;
}

namespace {

// The level of one keyed chip in the reference's frame: |r| while keying, and
// from the local power where the reference shrinks (phase reversals nearby).
std::vector<double> KeyedLevels(const std::vector<Complex>& chips, const std::vector<Complex>& reference,
                                int halfChips, double chipNoise) {
  std::vector<double> level(chips.size());  // the power, averaged, then the level
  for (size_t k = 0; k < chips.size(); ++k) level[k] = std::norm(chips[k]);
  MovingAverageInPlace(level, halfChips);
  for (size_t k = 0; k < chips.size(); ++k)
    level[k] = std::sqrt(std::max(std::norm(reference[k]), (level[k] - chipNoise) / 2));
  return level;
}

}  // namespace

std::vector<double> PhaseZeroEvidence(const std::vector<Complex>& chips,
                                      const std::vector<Complex>& reference, int halfChips,
                                      double chipNoise) {
  std::vector<double> out(chips.size(), 0.0);
  if (chipNoise <= 0) return out;
  const std::vector<double> level = KeyedLevels(chips, reference, halfChips, chipNoise);
  const double sigma = std::sqrt(chipNoise / 2), root = std::sqrt(static_cast<double>(kCodeLength));
  for (size_t k = 0; k < chips.size(); ++k) {
    double m = level[k], r = std::abs(reference[k]);
    if (m <= 0 || r <= 0) continue;
    Complex v = chips[k] * std::conj(reference[k]) / r;  // the reference at 45 degrees turned to 0
    // Correlations with the phase-0, 90 and 180 chips, m(1-j), m(1+j) and -m(1-j).
    double c0 = v.real() - v.imag(), c90 = v.real() + v.imag();
    double l0 = 2 * m * c0 / chipNoise, l90 = 2 * m * c90 / chipNoise, l180 = -l0;
    double llr = l0 - (LogAddExp(l90, l180) - std::log(2.0));
    // One bit's log-likelihood is its correlation times sqrt(63) m / sigma.
    out[k] = llr * sigma / (root * m);
  }
  return out;
}

std::vector<double> CodeLevel(const std::vector<Complex>& chips, int halfChips, double chipNoise) {
  std::vector<double> out(chips.size(), 0.0);
  if (chips.size() < static_cast<size_t>(kCodeLength)) return out;
  std::vector<double> level(chips.size());  // the power, averaged, then the level
  for (size_t k = 0; k < chips.size(); ++k) level[k] = std::norm(chips[k]);
  // Half the keyed power sits in the line, half in the code: each chip's amplitude
  // over the reference is the root of half the power above the noise.
  MovingAverageInPlace(level, std::max(halfChips, kCodeLength));
  for (size_t k = 0; k < chips.size(); ++k) level[k] = std::sqrt(std::max(0.0, level[k] - chipNoise) / 2);
  double sum = 0;
  for (int k = 0; k < kCodeLength; ++k) sum += level[static_cast<size_t>(k)];
  for (size_t p = 0; p + kCodeLength <= chips.size(); ++p) {
    out[p] = sum / kCodeLength;
    if (p + kCodeLength < chips.size()) sum += level[p + kCodeLength] - level[p];
  }
  // A code running past the end is never decoded: its start keeps the last level.
  for (size_t p = chips.size() - kCodeLength + 1; p < chips.size(); ++p) out[p] = out[p - 1];
  return out;
}

std::vector<double> SoftChips(const std::vector<Complex>& chips, const std::vector<Complex>& reference,
                              int halfChips, double chipNoise) {
  // The local power, averaged, then each value replaced by its soft chip.
  std::vector<double> soft(chips.size());
  for (size_t k = 0; k < chips.size(); ++k) soft[k] = std::norm(chips[k]);
  MovingAverageInPlace(soft, halfChips);
  for (size_t k = 0; k < chips.size(); ++k) {
    double keyedLevel = std::sqrt(std::max(std::norm(reference[k]), (soft[k] - chipNoise) / 2));
    soft[k] = 0.0;
    if (keyedLevel <= 0) continue;
    Complex d = (chips[k] - reference[k]) * std::conj(reference[k]) / keyedLevel;
    // A chip at 90 degrees sits at +j times the reference, one at 0 degrees at -j.
    soft[k] = d.imag();
  }
  return soft;
}

}  // namespace emesig::dsp
