#include "dsp/deep/DeepSearchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// The few highest sums of a chip phase are left out of its moments: the pattern's
// own peak and its nearest timings, which must not calibrate themselves away.
constexpr size_t kTrimmedTop = 8;
// A normal sample cut at its top 8 of about 1070 (the 0.75 % above 2.43 sigma) keeps
// 0.949 of its variance and a mean 0.0208 sigma lower; the moments are put back so.
constexpr double kTrimmedVarianceKept = 0.949;
constexpr double kTrimmedMeanShift = 0.0208;
// Fewer timings than this in a chip phase say too little of their spread to calibrate.
constexpr size_t kFewestCalibrating = 64;

// The sums of one chip phase as a Gamma law fitted to their own trimmed moments:
// the law they follow on this recording when not on the pattern, whatever the band
// holds (chips keyed at the chip rate, another code, a wandering line).
struct FittedGamma {
  double shape = 0, scale = 1;
  bool fitted = false;
};

FittedGamma FitPhase(const std::vector<double>& sum, size_t phase, size_t phases,
                     std::vector<double>& scratch) {
  scratch.clear();
  for (size_t t = phase; t < sum.size(); t += phases) scratch.push_back(sum[t]);
  FittedGamma fit;
  if (scratch.size() < kFewestCalibrating) return fit;
  std::nth_element(scratch.begin(), scratch.end() - kTrimmedTop, scratch.end());
  const size_t kept = scratch.size() - kTrimmedTop;
  double mean = 0, square = 0;
  for (size_t i = 0; i < kept; ++i) mean += scratch[i];
  mean /= static_cast<double>(kept);
  for (size_t i = 0; i < kept; ++i) square += (scratch[i] - mean) * (scratch[i] - mean);
  const double variance = square / static_cast<double>(kept - 1) / kTrimmedVarianceKept;
  mean += kTrimmedMeanShift * std::sqrt(variance);
  if (!(mean > 0 && variance > 0)) return fit;
  fit.shape = mean * mean / variance;
  fit.scale = variance / mean;
  fit.fitted = true;
  return fit;
}

struct TimingBest {
  double logP = 0, sum = 0;
  size_t timing = 0;
};

// The best timing of one try: the sums each tested against the noise model (a Gamma
// of `groups` unit exponentials) and against the law its own chip phase follows on
// this recording, the less significant of the two kept. On noise the model holds and
// the fit only repeats it; a signal whose phase changes on the chip grid (or any
// structure the model misses) widens the fit, which then holds the figure back.
TimingBest BestTiming(const std::vector<double>& sum, double groups, std::vector<double>& scratch) {
  const size_t phases = DeepSearchPattern::kSamplesPerChip;
  TimingBest best;
  best.logP = 1;
  for (size_t phase = 0; phase < phases && phase < sum.size(); ++phase) {
    size_t at = phase;
    for (size_t t = phase; t < sum.size(); t += phases)
      if (sum[t] > sum[at]) at = t;
    double logP = LogGammaSurvival(groups, sum[at]);
    const FittedGamma fit = FitPhase(sum, phase, phases, scratch);
    if (fit.fitted) logP = std::max(logP, LogGammaSurvival(fit.shape, sum[at] / fit.scale));
    if (logP < best.logP) best = {logP, sum[at], at};
  }
  return best;
}

// Each segment's timing slid by a fine clock error: its shift into its row.
void Shifts(const SegmentCorrelations& c, double clock, size_t period, std::vector<size_t>& shift) {
  for (size_t i = 0; i < c.values.size(); ++i) {
    long sh = std::lround(clock * c.centres[i]) % static_cast<long>(period);
    shift[i] = static_cast<size_t>(sh < 0 ? sh + static_cast<long>(period) : sh);
  }
}

// The powers of the groups summed at every timing: a group of one segment as it
// is, a longer one added coherently (each segment turned by the residual) and scaled
// by its own median.
class GroupSums {
 public:
  GroupSums(const SegmentCorrelations& c, size_t combine)
      : c_(c),
        period_(c.values.front().size()),
        combine_(combine),
        acc_(period_),
        power_(period_),
        scratch_(period_) {}

  void Sum(const std::vector<size_t>& shift, const std::vector<ComplexF>& turn, std::vector<double>& sum) {
    std::fill(sum.begin(), sum.end(), 0.0);
    const size_t segments = c_.values.size();
    for (size_t first = 0; first < segments; first += combine_) {
      const size_t last = std::min(segments, first + combine_);
      if (last - first == 1) {
        const std::vector<ComplexF>& row = c_.values[first];
        for (size_t t = 0, k = shift[first]; t < period_; ++t, k = k + 1 == period_ ? 0 : k + 1)
          sum[t] += std::norm(row[k]);
        continue;
      }
      std::fill(acc_.begin(), acc_.end(), ComplexF{});
      for (size_t i = first; i < last; ++i) {
        const std::vector<ComplexF>& row = c_.values[i];
        const ComplexF w = turn[i];
        for (size_t t = 0, k = shift[i]; t < period_; ++t, k = k + 1 == period_ ? 0 : k + 1)
          acc_[t] += row[k] * w;
      }
      for (size_t t = 0; t < period_; ++t) power_[t] = std::norm(acc_[t]);
      std::copy(power_.begin(), power_.end(), scratch_.begin());
      const float level = MedianInPlace(std::span<float>(scratch_));
      const double scale = level > 0 ? std::numbers::ln2 / level : 0;
      for (size_t t = 0; t < period_; ++t) sum[t] += power_[t] * scale;
    }
  }

 private:
  const SegmentCorrelations& c_;
  size_t period_, combine_;
  std::vector<ComplexF> acc_;
  std::vector<float> power_, scratch_;
};

}  // namespace

AccumulatorBest Accumulate(const SegmentCorrelations& c, const AccumulatorSettings& s) {
  AccumulatorBest best;
  best.logP = 0;
  const size_t segments = c.values.size();
  if (segments == 0) return best;
  const size_t period = c.values.front().size();
  const size_t combine = static_cast<size_t>(std::max(1, s.combine));
  const double groups = static_cast<double>((segments + combine - 1) / combine);
  // One fine step moves the last segment by one sample.
  const double step = 1 / std::max(1.0, c.centres.back());
  const int fine = static_cast<int>(std::ceil(s.fineClockHalfWidth / step));
  std::vector<double> sum(period), scratch;
  std::vector<size_t> shift(segments);
  std::vector<ComplexF> turn(segments);
  GroupSums sums(c, combine);
  bool any = false;
  for (int j = -fine; j <= fine; ++j) {
    const double clock = j * step;
    Shifts(c, clock, period, shift);
    for (double residual : s.residualsHz) {
      for (size_t i = 0; i < segments; ++i) {
        double cycles = residual * c.centres[i] / s.samplesPerSecond;
        turn[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * (cycles - std::floor(cycles))));
      }
      sums.Sum(shift, turn, sum);
      const TimingBest b = BestTiming(sum, groups, scratch);
      if (!any || b.logP < best.logP) {
        any = true;
        best.logP = b.logP;
        best.sum = b.sum;
        best.timing = b.timing;
        best.fineClock = clock;
        best.residualHz = residual;
      }
    }
  }
  best.groups = groups;
  best.tries = static_cast<double>(period) * (2 * fine + 1) * static_cast<double>(s.residualsHz.size());
  return best;
}

}  // namespace emesig::dsp
