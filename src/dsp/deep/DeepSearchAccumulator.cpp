#include "dsp/deep/DeepSearchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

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

// Lags at which the pattern keeps this share of its own power or more, and the lags
// beside them, are left out of a chip phase's moments: emesig's has 53 such (bits of
// the same code a bit or a few apart keep up to a fifth). Growing with the peak, they
// would widen the fitted law the longer the recording, until the peak no longer stood
// out of it (an hour then said less than half an hour). Below 1 % (0.0008 on average)
// a sidelobe's expected power is taken off the sum, and what it adds to the sum's
// spread (twice that power, where noise alone spreads by the groups summed) scaled out.
constexpr double kSidelobeLeftOut = 0.01;

// The sums of one chip phase as a Gamma law fitted to their own trimmed moments:
// the law they follow on this recording when not on the pattern, whatever the band
// holds (chips keyed at the chip rate, another code, a wandering line). Timings
// where the phase's best would leave its own sidelobes are left out or taken back.
struct FittedGamma {
  double shape = 0, scale = 1;
  bool fitted = false;
};

struct PhaseBest {
  size_t phase = 0, at = 0;
  double groups = 0;  // the noise model's mean and variance
  double excess = 0;  // the best sum's power over that mean
};

FittedGamma FitPhase(const std::vector<double>& sum, const PhaseBest& best, size_t phases,
                     const std::vector<double>& lagPower, std::vector<double>& scratch) {
  scratch.clear();
  const size_t chips = sum.size() / phases;
  for (size_t t = best.phase; t < sum.size(); t += phases) {
    double value = sum[t];
    if (lagPower.size() == chips) {
      const size_t lag = ((t + sum.size() - best.at) / phases) % chips;
      const double share = lagPower[lag];
      // The peak lies anywhere within a quarter chip of its timing, so a large sidelobe
      // a chip on leaks into its neighbours' timings too.
      if (std::max({share, lagPower[(lag + 1) % chips], lagPower[(lag + chips - 1) % chips]}) >=
          kSidelobeLeftOut)
        continue;
      const double sidelobe = share * best.excess;
      value = best.groups +
              (value - best.groups - sidelobe) * std::sqrt(best.groups / (best.groups + 2 * sidelobe));
    }
    scratch.push_back(value);
  }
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
TimingBest BestTiming(const std::vector<double>& sum, double groups, const std::vector<double>& lagPower,
                      std::vector<double>& scratch) {
  const size_t phases = DeepSearchPattern::kSamplesPerChip;
  TimingBest best;
  best.logP = 1;
  for (size_t phase = 0; phase < phases && phase < sum.size(); ++phase) {
    size_t at = phase;
    for (size_t t = phase; t < sum.size(); t += phases)
      if (sum[t] > sum[at]) at = t;
    double logP = LogGammaSurvival(groups, sum[at]);
    const FittedGamma fit =
        FitPhase(sum, {phase, at, groups, std::max(0.0, sum[at] - groups)}, phases, lagPower, scratch);
    if (fit.fitted) logP = std::max(logP, LogGammaSurvival(fit.shape, sum[at] / fit.scale));
    if (logP < best.logP) best = {logP, sum[at], at};
  }
  return best;
}

using PowerSums = SlideSums<float>::Sums;

// Where each segment is read on each fine clock: the clock error times its centre.
class FineClocks {
 public:
  FineClocks(SegmentRows& rows, double halfWidth)
      : span_(static_cast<double>(rows.Span())),
        // One fine step moves the last segment by one sample.
        step_(1 / std::max(1.0, (static_cast<double>(rows.Count()) - 0.5) * span_)),
        fine_(static_cast<int>(std::ceil(halfWidth / step_))) {}
  size_t Tracks() const { return static_cast<size_t>(2 * fine_ + 1); }
  double Clock(size_t track) const { return (static_cast<int>(track) - fine_) * step_; }
  long Shift(size_t segment, size_t track) const {
    return std::lround(Clock(track) * (static_cast<double>(segment) + 0.5) * span_);
  }

 private:
  double span_, step_;
  int fine_;
};

// A group of consecutive segments added coherently along each fine clock (each
// segment turned by the residual), its power scaled by its own median. False when
// every segment of it is silent.
bool GroupPowers(SegmentRows& rows, const FineClocks& clocks, const std::vector<ComplexF>& turn, size_t first,
                 size_t width, PowerSums& out) {
  const size_t period = rows.Period();
  bool heard = false;
  using Coherent = SlideSums<ComplexF>;
  Coherent coherent(
      width, period, clocks.Tracks(), [&](size_t k, size_t j) { return clocks.Shift(first + k, j); },
      [&](size_t k, Coherent::Sums& leaf) {
        const size_t i = first + k;
        const std::vector<ComplexF>* row = i < rows.Count() ? &rows.Row(i) : nullptr;
        const bool silent = !row || row->empty();
        heard |= !silent;
        leaf.values.assign(1, std::vector<ComplexF>(period));
        leaf.index.assign(clocks.Tracks(), 0);
        if (!silent)
          for (size_t t = 0; t < period; ++t) leaf.values[0][t] = (*row)[t] * turn[i];
      });
  Coherent::Sums sums;
  coherent.Evaluate(sums);
  out.index = std::move(sums.index);
  out.values.resize(sums.values.size());
  std::vector<float> scratch(period);
  for (size_t d = 0; d < sums.values.size(); ++d) {
    std::vector<float>& power = out.values[d];
    power.resize(period);
    for (size_t t = 0; t < period; ++t) power[t] = std::norm(sums.values[d][t]);
    std::copy(power.begin(), power.end(), scratch.begin());
    const float level = heard ? MedianInPlace(std::span<float>(scratch)) : 0;
    const float scale = level > 0 ? static_cast<float>(std::numbers::ln2) / level : 0;
    for (float& v : power) v *= scale;
  }
  return heard;
}

// The groups' powers summed along every fine clock: a group of one segment as it
// is, a longer one added coherently. Counts the groups heard.
void SlidPowers(SegmentRows& rows, const FineClocks& clocks, size_t combine,
                const std::vector<ComplexF>& turn, PowerSums& root, double& heardGroups) {
  const size_t segments = rows.Count(), period = rows.Period();
  const size_t groups = (segments + combine - 1) / combine;
  heardGroups = 0;
  SlideSums<float> slides(
      groups, period, clocks.Tracks(), [&](size_t g, size_t j) { return clocks.Shift(g * combine, j); },
      [&](size_t g, PowerSums& out) {
        if (combine > 1) {
          heardGroups += GroupPowers(rows, clocks, turn, g * combine, combine, out);
          return;
        }
        const std::vector<ComplexF>& row = rows.Row(g);
        heardGroups += !row.empty();
        out.values.assign(1, std::vector<float>(period));
        out.index.assign(clocks.Tracks(), 0);
        if (!row.empty())
          for (size_t t = 0; t < period; ++t) out.values[0][t] = std::norm(row[t]);
      });
  slides.Evaluate(root);
}

}  // namespace

AccumulatorBest Accumulate(SegmentRows& rows, const AccumulatorSettings& s) {
  AccumulatorBest best;
  const size_t segments = rows.Count(), period = rows.Period();
  if (segments == 0 || period == 0) return best;
  const size_t combine = std::clamp<size_t>(static_cast<size_t>(std::max(1, s.combine)), 1, segments);
  const FineClocks clocks(rows, s.fineClockHalfWidth);
  std::vector<ComplexF> turn(segments);
  std::vector<double> sum(period), scratch;
  PowerSums root;
  bool any = false;
  for (double residual : s.residualsHz) {
    for (size_t i = 0; i < segments; ++i) {
      const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(rows.Span());
      const double cycles = residual * centre / s.samplesPerSecond;
      turn[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * (cycles - std::floor(cycles))));
    }
    double heard = 0;
    SlidPowers(rows, clocks, combine, turn, root, heard);
    if (heard == 0) return best;
    best.groups = heard;
    // Tracks that read the same sum from the same place try the same thing: the
    // first of them stands for all.
    std::set<std::pair<uint32_t, long>> tried;
    for (size_t j = 0; j < clocks.Tracks(); ++j) {
      const long p = static_cast<long>(period);
      const long shift = (clocks.Shift(0, j) % p + p) % p;
      const auto key = std::make_pair(root.index[j], shift);
      if (!tried.insert(key).second) continue;
      const std::vector<float>& slid = root.values[root.index[j]];
      for (size_t t = 0; t < period; ++t) sum[t] = slid[(t + static_cast<size_t>(shift)) % period];
      const TimingBest b = BestTiming(sum, heard, s.chipLagPower, scratch);
      if (!any || b.logP < best.logP) {
        any = true;
        best.logP = b.logP;
        best.sum = b.sum;
        best.timing = b.timing;
        best.fineClock = clocks.Clock(j);
        best.residualHz = residual;
      }
    }
  }
  best.tries = static_cast<double>(period) * static_cast<double>(clocks.Tracks()) *
               static_cast<double>(s.residualsHz.size());
  return best;
}

}  // namespace emesig::dsp
