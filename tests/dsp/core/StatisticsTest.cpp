#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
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

// Long runs, where the middle is found by narrowing first: always the value a full
// selection gives, whatever the order, ties and shape (those that fool the sample too).
TEST(Statistics, LongMedianIsTheMiddleOrderStatistic) {
  std::mt19937 random(5);
  std::exponential_distribution<double> power(1.0);
  struct Case {
    const char* name;
    size_t size;
    std::function<double(size_t)> value;
  };
  const Case cases[] = {
      {"noise power", 46801, [&](size_t) { return power(random); }},
      {"just long enough", 8192, [&](size_t) { return power(random); }},
      {"ascending", 10000, [](size_t i) { return static_cast<double>(i); }},
      {"descending", 10001, [](size_t i) { return -static_cast<double>(i); }},
      {"few values, many ties", 9000, [](size_t i) { return static_cast<double>(i % 3); }},
      // Every sampled point large: the sample's bounds miss the middle.
      {"sample fooled", 16384, [](size_t i) { return i % 16 == 0 ? 1e6 + static_cast<double>(i) : 1.0 * i; }},
      {"a line in noise", 12000, [&](size_t i) { return i == 100 ? 1e9 : power(random); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values(c.size);
    for (size_t i = 0; i < c.size; ++i) values[i] = c.value(i);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<float> asFloat(values.begin(), values.end());
    std::vector<float> floatSorted = asFloat;
    std::sort(floatSorted.begin(), floatSorted.end());
    EXPECT_EQ(MedianInPlace(std::span<double>(values)), sorted[c.size / 2]);
    EXPECT_EQ(MedianInPlace(std::span<float>(asFloat)), floatSorted[c.size / 2]);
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

TEST(Statistics, GammaTailMatchesClosedForms) {
  struct Row {
    double k, x, logQ;
  };
  const Row rows[] = {
      {1, 0.5, -0.5},
      {1, 700, -700},              // far beyond where exp underflows
      {2, 3, -3 + std::log(4.0)},  // e^-x (1 + x)
      {3, 1, -1 + std::log(2.5)},  // e^-x (1 + x + x^2/2)
      {3, 40, -40 + std::log(1 + 40 + 800.0)},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(LogGammaSurvival(r.k, r.x), r.logQ, 1e-9 * std::max(1.0, std::abs(r.logQ)))
        << r.k << " " << r.x;
  // Large k, either side of the mean, against the finite sum e^-x sum x^n/n! (n < k).
  const Row large[] = {{50, 30, 0}, {50, 80, 0}, {400, 300, 0}, {400, 460, 0}, {400, 900, 0}};
  for (const Row& r : large) {
    long double top = -1e300L, sum = 0;
    std::vector<long double> terms;
    for (int n = 0; n < r.k; ++n)
      terms.push_back(n * std::log(static_cast<long double>(r.x)) - std::lgamma(n + 1.0L));
    for (long double t : terms) top = std::max(top, t);
    for (long double t : terms) sum += std::exp(t - top);
    double exact = static_cast<double>(-r.x + top + std::log(sum));
    EXPECT_NEAR(LogGammaSurvival(r.k, r.x), exact, 1e-8 * std::max(1.0, std::abs(exact)))
        << r.k << " " << r.x;
  }

  EXPECT_NEAR(FamilyFalseAlarm(std::log(0.5), 2), 0.75, 1e-12);
  EXPECT_NEAR(FamilyFalseAlarm(std::log(1e-15), 1e6), 1e-9, 1e-12);
  EXPECT_NEAR(FamilyFalseAlarm(-1e4, 1e12), 0.0, 1e-300);

  // Shown from its logarithm: a chance past a double's range is told, never as "0".
  EXPECT_NEAR(FamilyFalseAlarmLog10(std::log(0.5), 2), std::log10(0.75), 1e-12);
  EXPECT_NEAR(FamilyFalseAlarmLog10(-1e4, 1e12), (-1e4 + std::log(1e12)) / std::log(10.0), 1e-9);
  struct Shown {
    double log10p;
    int digits;
    const char* text;
  };
  for (Shown c : {Shown{std::log10(0.42), 2, "0.42"}, Shown{0, 3, "1"}, Shown{-56.638, 2, "2.3e-57"},
                  Shown{-4342.3, 3, "5.01e-4343"}, Shown{-1000.00001, 2, "1e-1000"},
                  Shown{-1000, 3, "1e-1000"}, Shown{-INFINITY, 3, "0"}, Shown{NAN, 3, "nan"}}) {
    EXPECT_EQ(FormatProbability(c.log10p, c.digits), c.text) << c.log10p;
  }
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
