#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/deep/DeepSearchAccumulator.h"
#include "dsp/deep/DeepSearchCorrelator.h"
#include "dsp/deep/DeepSearchPattern.h"
#include "dsp/deep/DeepSearchSlides.h"

namespace emesig::dsp {
namespace {

// Shifts as a fine clock gives them: track j moves vector k by round(c_j * (k + 0.5)),
// the clocks c_j spread either side of zero far enough to move the last vector by
// `reach` samples.
struct Clocks {
  size_t count;
  int reach;
  size_t Tracks() const { return static_cast<size_t>(2 * reach + 1); }
  long Shift(size_t k, size_t j) const {
    const double clock = (static_cast<double>(j) - reach) / (static_cast<double>(count) - 0.5);
    return std::lround(clock * (static_cast<double>(k) + 0.5));
  }
};

// Every sum the tree gives is the vectors added one by one along the track, each
// vector asked for once, for counts that halve unevenly and tracks that move the
// last vector further than there are vectors.
TEST(SlideSums, EveryTrackIsTheVectorsAddedOneByOne) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> value(0, 9);
  const size_t period = 60;
  for (size_t count : {1u, 2u, 3u, 7u, 16u, 37u, 100u}) {
    for (int reach : {0, 1, 5, 40}) {
      const Clocks clocks{count, reach};
      // Small whole numbers, so any order of adding gives the same floats.
      std::vector<std::vector<float>> base(count, std::vector<float>(period));
      for (auto& v : base)
        for (float& x : v) x = static_cast<float>(value(rng));
      std::vector<int> asked(count, 0);
      SlideSums<float> sums(
          count, period, clocks.Tracks(), [&](size_t k, size_t j) { return clocks.Shift(k, j); },
          [&](size_t k, SlideSums<float>::Sums& out) {
            ++asked[k];
            out.values.assign(1, base[k]);
            out.index.assign(clocks.Tracks(), 0);
          });
      SlideSums<float>::Sums out;
      sums.Evaluate(out);
      for (size_t k = 0; k < count; ++k) EXPECT_EQ(asked[k], 1) << count << " " << reach;
      const long p = static_cast<long>(period);
      for (size_t j = 0; j < clocks.Tracks(); ++j) {
        const std::vector<float>& got = out.values[out.index[j]];
        const long first = clocks.Shift(0, j);
        for (size_t t = 0; t < period; ++t) {
          float direct = 0;
          for (size_t k = 0; k < count; ++k)
            direct += base[k][static_cast<size_t>(((static_cast<long>(t) + clocks.Shift(k, j)) % p + p) % p)];
          const size_t at = static_cast<size_t>(((static_cast<long>(t) + first) % p + p) % p);
          ASSERT_EQ(got[at], direct) << count << " " << reach << " " << j << " " << t;
        }
      }
      // Neighbouring tracks share sums: far fewer are made than tracks times vectors.
      if (count == 100 && reach >= 5) {
        EXPECT_LT(4 * sums.Made(), count * clocks.Tracks()) << reach;
      }
    }
  }
}

// A pattern whose timing slides across the recording (a chip clock off by a few ppm)
// is found at its own timing and clock, with nearly all its power, among noise.
TEST(DeepSearchAccumulator, FollowsAClockErrorAcrossTheRecording) {
  const size_t period = 1070 * 4, span = period / 16, segments = 400;
  // Four fine steps: the last segment read four samples later.
  const double step = 1 / ((static_cast<double>(segments) - 0.5) * static_cast<double>(span));
  const double clock = 4 * step;
  const size_t start = 1234;
  const float amplitude = 3;
  struct Case {
    int combine;
  };
  for (Case c : {Case{1}, Case{4}}) {
    std::mt19937_64 rng(11);
    std::normal_distribution<float> gauss(0, static_cast<float>(std::sqrt(0.5)));
    SegmentCorrelations rows;
    rows.span = span;
    for (size_t i = 0; i < segments; ++i) {
      std::vector<ComplexF> row(period);
      for (ComplexF& v : row) v = {gauss(rng), gauss(rng)};
      const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(span);
      // Read at t + shift, the pattern's peak sits at start + shift.
      const size_t at = (start + static_cast<size_t>(std::lround(clock * centre))) % period;
      row[at] += amplitude;
      rows.values.push_back(row);
      rows.centres.push_back(centre);
    }
    AccumulatorSettings settings;
    settings.combine = c.combine;
    settings.fineClockHalfWidth = 50e-6;
    settings.samplesPerSecond = 480;
    const AccumulatorBest best = Accumulate(rows, settings);
    EXPECT_EQ(best.timing, start) << c.combine;
    EXPECT_NEAR(best.fineClock, clock, 0.01 * step) << c.combine;
    if (c.combine == 1) {
      // Each segment adds amplitude^2 over its unit noise; one read a sample off adds none.
      const double planted = segments * (1 + amplitude * amplitude);
      EXPECT_GT(best.sum, 0.9 * planted);
    }
    EXPECT_EQ(best.groups, static_cast<double>(segments / static_cast<size_t>(c.combine)));
  }
}

// Each segment's correlation is the circular one with the periodic pattern at every
// timing, whatever length the transform takes; asked for on demand it is the same.
TEST(DeepSearchCorrelator, EverySegmentIsCorrelatedWithThePeriodicPattern) {
  const DeepSearchPattern pattern;
  const size_t period = static_cast<size_t>(pattern.Samples());
  std::mt19937_64 rng(5);
  std::normal_distribution<float> gauss(0, 1);
  std::vector<ComplexF> samples(2 * period + 100);
  for (ComplexF& v : samples) v = {gauss(rng), gauss(rng)};
  SegmentCorrelator correlator(pattern);
  for (size_t span : {period, period / 4, period / 16}) {
    SegmentCorrelations kept = correlator.Correlate(samples, span);
    CorrelatedOnDemand asked(correlator, samples, span);
    ASSERT_EQ(kept.Count(), asked.Count());
    for (size_t i : {size_t{0}, kept.Count() - 1}) {
      const std::vector<ComplexF> row = kept.Row(i);
      EXPECT_EQ(row, asked.Row(i)) << span << " " << i;
      const size_t start = i * span;
      // Where the pattern starts at `at` (mod period), sample n meets its chip n - at.
      auto direct = [&](size_t at) {
        std::complex<double> sum{};
        for (size_t n = 0; n < span; ++n)
          sum += std::complex<double>(samples[start + n]) *
                 pattern.Reference()[(start + n + period - at) % period];
        return sum;
      };
      const size_t first = 17;
      const std::complex<double> reference = direct(first);
      for (size_t at : {size_t{3}, size_t{1000}, period - 1}) {
        const std::complex<double> want = direct(at) / reference;
        const std::complex<double> got = std::complex<double>(row[at]) / std::complex<double>(row[first]);
        EXPECT_NEAR(std::abs(got - want), 0, 1e-4 * std::abs(want) + 1e-5) << span << " " << i << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace emesig::dsp
