#include "dsp/deep/DeepSearchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Statistics.h"

namespace emesig::dsp {

AccumulatorBest Accumulate(const SegmentCorrelations& c, const AccumulatorSettings& s) {
  AccumulatorBest best;
  best.logP = 0;
  size_t segments = c.values.size();
  if (segments == 0) return best;
  size_t period = c.values.front().size();
  size_t combine = static_cast<size_t>(std::max(1, s.combine));
  size_t groups = (segments + combine - 1) / combine;
  // One fine step moves the last segment by one sample.
  double lastCentre = std::max(1.0, c.centres.back());
  double step = 1 / lastCentre;
  int fine = static_cast<int>(std::ceil(s.fineClockHalfWidth / step));
  std::vector<double> sum(period);
  std::vector<ComplexF> acc(period);
  std::vector<float> power(period), scratch(period);
  std::vector<size_t> shift(segments);
  std::vector<ComplexF> turn(segments);
  for (int j = -fine; j <= fine; ++j) {
    double clock = j * step;
    for (size_t i = 0; i < segments; ++i) {
      long sh = std::lround(clock * c.centres[i]) % static_cast<long>(period);
      shift[i] = static_cast<size_t>(sh < 0 ? sh + static_cast<long>(period) : sh);
    }
    for (double residual : s.residualsHz) {
      for (size_t i = 0; i < segments; ++i) {
        double cycles = residual * c.centres[i] / s.samplesPerSecond;
        turn[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * (cycles - std::floor(cycles))));
      }
      std::fill(sum.begin(), sum.end(), 0.0);
      for (size_t g = 0; g < groups; ++g) {
        size_t first = g * combine, last = std::min(segments, first + combine);
        if (last - first == 1) {
          const std::vector<ComplexF>& row = c.values[first];
          size_t sh = shift[first];
          for (size_t t = 0; t < period; ++t) {
            size_t k = t + sh;
            if (k >= period) k -= period;
            sum[t] += std::norm(row[k]);
          }
          continue;
        }
        std::fill(acc.begin(), acc.end(), ComplexF{});
        for (size_t i = first; i < last; ++i) {
          const std::vector<ComplexF>& row = c.values[i];
          size_t sh = shift[i];
          ComplexF w = turn[i];
          for (size_t t = 0; t < period; ++t) {
            size_t k = t + sh;
            if (k >= period) k -= period;
            acc[t] += row[k] * w;
          }
        }
        for (size_t t = 0; t < period; ++t) power[t] = std::norm(acc[t]);
        std::copy(power.begin(), power.end(), scratch.begin());
        const float level = MedianInPlace(std::span<float>(scratch));
        double scale = level > 0 ? std::numbers::ln2 / level : 0;
        for (size_t t = 0; t < period; ++t) sum[t] += power[t] * scale;
      }
      size_t at = static_cast<size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
      double logP = LogGammaSurvival(static_cast<double>(groups), sum[at]);
      if (logP < best.logP || (best.sum == 0)) {
        best.logP = logP;
        best.sum = sum[at];
        best.timing = at;
        best.fineClock = clock;
        best.residualHz = residual;
      }
    }
  }
  best.groups = static_cast<double>(groups);
  best.tries = static_cast<double>(period) * (2 * fine + 1) * static_cast<double>(s.residualsHz.size());
  return best;
}

}  // namespace emesig::dsp
