#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/core/Statistics.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {
namespace {

// Always one of the values (the upper middle of an even count), and 0 for none;
// the float overload agrees.
TEST(Statistics, MedianTable) {
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {{{}, 0},        {{3}, 3},          {{5, 1, 3}, 3},           {{4, 1, 3, 2}, 3},
                        {{2, 2, 1}, 2}, {{-1, -7, 0}, -1}, {{9, 1e-30, 1e30, 2}, 9}, {{1, 100, 2, 3, 4}, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(Median(c.values), c.median);
    std::vector<float> asFloat(c.values.begin(), c.values.end());
    EXPECT_EQ(MedianInPlace(std::span<float>(asFloat)), static_cast<float>(c.median));
  }
}

TEST(Statistics, LogAddExpTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b, want;
  };
  const Case cases[] = {{0, 0, std::numbers::ln2},
                        {1, 2, std::log(std::exp(1.0) + std::exp(2.0))},
                        {2, 1, std::log(std::exp(1.0) + std::exp(2.0))},
                        {1000, 1000, 1000 + std::numbers::ln2},  // e^1000 overflows a double
                        {-1000, -1001, -1000 + std::log1p(std::exp(-1.0))},
                        {0, -800, 0},
                        {3, -inf, 3}};
  for (const Case& c : cases) EXPECT_NEAR(LogAddExp(c.a, c.b), c.want, 1e-12) << c.a << " " << c.b;
}

// A zero shows as its floor, a real level as itself.
TEST(Statistics, DbTable) {
  struct Case {
    double power, floor, db;
  };
  const Case cases[] = {{100, kDisplayDbFloor, 20},     {0.5, kMeasuredDbFloor, -3.0103},
                        {0, kDisplayDbFloor, -120},     {0, kMeasuredDbFloor, -300},
                        {1e-20, kDisplayDbFloor, -120}, {1e-20, kMeasuredDbFloor, -200},
                        {-1, kMeasuredDbFloor, -300}};
  for (const Case& c : cases) EXPECT_NEAR(Db(c.power, c.floor), c.db, 1e-4) << c.power << " " << c.floor;
}

// For one and two exponentials the two-term tail is exact: e^-x and e^-x (1 + x).
// Larger means are pinned to the values the carrier search was measured with.
TEST(Statistics, GammaMeanThresholdTable) {
  for (double p : {1e-2, 1e-4, 1e-8}) {
    EXPECT_NEAR(GammaMeanThreshold(1, p), -std::log(p), 1e-9) << p;
    const double x = 2 * GammaMeanThreshold(2, p);
    EXPECT_NEAR(-x + std::log1p(x), std::log(p), 1e-9) << p;
  }
  struct Case {
    double m, p, level;
  };
  const Case pinned[] = {
      {4, 1e-4, 3.972071823}, {16, 1e-6, 2.652524752}, {40, 1e-4, 1.676200331}, {400, 1e-8, 1.297407232}};
  for (const Case& c : pinned) EXPECT_NEAR(GammaMeanThreshold(c.m, c.p), c.level, 1e-8) << c.m << " " << c.p;
}

// Periodic: zero at the first point, one at the middle, symmetric about it.
TEST(Window, HannIsPeriodic) {
  const std::vector<double> w = HannWindow(4);
  const double want[] = {0, 0.5, 1, 0.5};
  ASSERT_EQ(w.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], want[i], 1e-15) << i;
  const std::vector<double> odd = HannWindow(9);
  for (size_t i = 1; i < 9; ++i) EXPECT_NEAR(odd[i], odd[9 - i], 1e-15) << i;
}

}  // namespace
}  // namespace emesig::dsp
