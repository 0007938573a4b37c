#include "dsp/deep/DeepSearchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearchSlides.h"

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

using Slides = std::vector<std::vector<float>>;

// A group of consecutive segments added coherently along each slide asked for (each
// segment turned by the residual), its power scaled by its own median. False when
// every segment of it is silent.
bool GroupPowers(SegmentRows& rows, const std::vector<ComplexF>& turn, size_t first, size_t width, int lo,
                 int hi, Slides& out) {
  const size_t period = rows.Period();
  bool heard = false;
  SlideSums<ComplexF> coherent(width, period,
                               [&](size_t k, int, int, std::vector<std::vector<ComplexF>>& leaf) {
                                 const size_t i = first + k;
                                 const std::vector<ComplexF>* row = i < rows.Count() ? &rows.Row(i) : nullptr;
                                 const bool silent = !row || row->empty();
                                 heard |= !silent;
                                 for (std::vector<ComplexF>& v : leaf) {
                                   if (silent) {
                                     std::fill(v.begin(), v.end(), ComplexF{});
                                     continue;
                                   }
                                   for (size_t t = 0; t < period; ++t) v[t] = (*row)[t] * turn[i];
                                 }
                               });
  std::vector<std::vector<ComplexF>> sums;
  coherent.Evaluate(lo, hi, sums);
  std::vector<float> scratch(period);
  for (size_t d = 0; d < sums.size(); ++d) {
    std::vector<float>& power = out[d];
    for (size_t t = 0; t < period; ++t) power[t] = std::norm(sums[d][t]);
    std::copy(power.begin(), power.end(), scratch.begin());
    const float level = heard ? MedianInPlace(std::span<float>(scratch)) : 0;
    const float scale = level > 0 ? static_cast<float>(std::numbers::ln2) / level : 0;
    for (float& v : power) v *= scale;
  }
  return heard;
}

// The groups' powers summed along every fine clock: a group of one segment as it
// is, a longer one added coherently. Counts the groups heard.
void SlidPowers(SegmentRows& rows, size_t combine, const std::vector<ComplexF>& turn, int fine, Slides& root,
                double& heardGroups) {
  const size_t segments = rows.Count(), period = rows.Period();
  const size_t groups = (segments + combine - 1) / combine;
  heardGroups = 0;
  SlideSums<float> slides(groups, period, [&](size_t g, int lo, int hi, Slides& out) {
    if (combine > 1) {
      heardGroups += GroupPowers(rows, turn, g * combine, combine, lo, hi, out);
      return;
    }
    const std::vector<ComplexF>& row = rows.Row(g);
    heardGroups += !row.empty();
    for (std::vector<float>& v : out)
      for (size_t t = 0; t < period; ++t) v[t] = row.empty() ? 0.0f : std::norm(row[t]);
  });
  slides.Evaluate(-fine, fine, root);
}

}  // namespace

AccumulatorBest Accumulate(SegmentRows& rows, const AccumulatorSettings& s) {
  AccumulatorBest best;
  const size_t segments = rows.Count(), period = rows.Period();
  if (segments == 0 || period == 0) return best;
  const size_t combine = std::clamp<size_t>(static_cast<size_t>(std::max(1, s.combine)), 1, segments);
  const size_t groups = (segments + combine - 1) / combine;
  // One fine step moves the end of the recording by one sample: the tree's slide.
  const double length = static_cast<double>(rows.Span() * groups * combine);
  const double step = 1 / std::max(1.0, length);
  const int fine = static_cast<int>(std::ceil(s.fineClockHalfWidth / step));
  std::vector<ComplexF> turn(segments);
  std::vector<double> sum(period), scratch;
  Slides root;
  bool any = false;
  for (double residual : s.residualsHz) {
    for (size_t i = 0; i < segments; ++i) {
      const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(rows.Span());
      const double cycles = residual * centre / s.samplesPerSecond;
      turn[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * (cycles - std::floor(cycles))));
    }
    double heard = 0;
    SlidPowers(rows, combine, turn, fine, root, heard);
    if (heard == 0) return best;
    best.groups = heard;
    for (int j = -fine; j <= fine; ++j) {
      const std::vector<float>& slid = root[static_cast<size_t>(j + fine)];
      std::copy(slid.begin(), slid.end(), sum.begin());
      const TimingBest b = BestTiming(sum, heard, scratch);
      if (!any || b.logP < best.logP) {
        any = true;
        best.logP = b.logP;
        best.sum = b.sum;
        best.timing = b.timing;
        best.fineClock = j * step;
        best.residualHz = residual;
      }
    }
  }
  best.tries = static_cast<double>(period) * (2 * fine + 1) * static_cast<double>(s.residualsHz.size());
  return best;
}

}  // namespace emesig::dsp
