#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/NoiseWeighting.h"

namespace emesig::dsp {
namespace {

constexpr size_t kBlock = 128;                     // the weighting's block, in samples
constexpr size_t kRun = 400 * kBlock;              // some 27 s of baseband
constexpr size_t kBurstBegin = 150 * kBlock + 40;  // not on a block's edge
constexpr size_t kBurstLength = 15 * kBlock;       // about a second

// A steady line, 10 dB over the noise in a block's spectrum bin: it must not pass
// for a burst, nor move the noise read under one.
constexpr double kLine = 0.3;

// Complex white noise of unit power, the line and a burst `burstDb` over the noise.
HeldBaseband Make(double burstDb) {
  std::mt19937_64 engine(3);
  std::normal_distribution<double> gauss(0, std::sqrt(0.5));
  const double burst = std::sqrt(std::pow(10.0, burstDb / 10) - 1);
  HeldBaseband z(kRun);
  for (size_t n = 0; n < kRun; ++n) {
    const bool on = n >= kBurstBegin && n < kBurstBegin + kBurstLength;
    const double scale = on ? std::sqrt(1 + burst * burst) : 1.0;
    z[n] = HeldSample(scale * Complex(gauss(engine), gauss(engine)) +
                      kLine * std::polar(1.0, 2 * std::numbers::pi * 0.1 * static_cast<double>(n)));
  }
  return z;
}

enum class Outcome { Weighed, Blanked, Whole };

struct Case {
  const char* name;
  double burstDb;
  Outcome outcome;  // Whole: weighed or blanked, but all its blocks alike
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Either side of the level where bursts are blanked (11.5 dB), and on it, where the
// estimates of a burst's blocks fall either side: the burst is treated as a whole.
const Case kCases[] = {
    {"plus_6dB_weighed", 6, Outcome::Weighed},
    {"plus_10dB_weighed", 10, Outcome::Weighed},
    {"plus_11_5dB_whole", 11.5, Outcome::Whole},
    {"plus_20dB_blanked", 20, Outcome::Blanked},
};

class NoiseWeighting : public ::testing::TestWithParam<Case> {};

TEST_P(NoiseWeighting, WeighsOrBlanksEachBurstAsAWhole) {
  const Case& c = GetParam();
  HeldBaseband z = Make(c.burstDb);
  const HeldBaseband before = z;
  const NoiseWeights w = WeighByBlockNoise(z);
  const size_t firstInside = kBurstBegin / kBlock + 1, lastInside = (kBurstBegin + kBurstLength) / kBlock - 1;
  // Nothing outside the burst (and its two edge blocks) is touched.
  for (size_t n = 0; n < kRun; ++n) {
    const size_t b = n / kBlock;
    if (b + 1 < firstInside || b > lastInside + 1) {
      ASSERT_EQ(z[n], before[n]) << "sample " << n;
    }
  }
  int zeroed = 0;
  for (size_t b = firstInside; b <= lastInside; ++b) zeroed += z[b * kBlock] == HeldSample(0, 0) ? 1 : 0;
  const int inside = static_cast<int>(lastInside - firstInside + 1);
  if (c.outcome == Outcome::Whole) {
    EXPECT_TRUE(zeroed == 0 || zeroed == inside) << zeroed << " of " << inside << " blocks zeroed";
    return;
  }
  if (c.outcome == Outcome::Blanked) {
    EXPECT_EQ(zeroed, inside);
    EXPECT_EQ(w.weighted, 0);
    return;
  }
  EXPECT_EQ(zeroed, 0);
  EXPECT_EQ(w.blanked, 0);
  // Weighed by the median over its level: its noise (the line taken off) ends near
  // the median's over that level, 1/r of it.
  double noise = 0;
  for (size_t n = firstInside * kBlock; n < (lastInside + 1) * kBlock; ++n) {
    const Complex line = kLine * std::polar(1.0, 2 * std::numbers::pi * 0.1 * static_cast<double>(n));
    const double weight = std::abs(z[n]) / std::max(1e-12, static_cast<double>(std::abs(before[n])));
    noise += std::norm(Complex(z[n]) - weight * line);
  }
  noise /= static_cast<double>((lastInside - firstInside + 1) * kBlock);
  const double r = std::pow(10.0, c.burstDb / 10);
  EXPECT_NEAR(noise, 1 / r, 0.3 / r);
}

INSTANTIATE_TEST_SUITE_P(Bursts, NoiseWeighting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
