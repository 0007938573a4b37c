// The one fixed-point formatter: printf's rounding, with a sign and a zero by choice;
// the one UTC time formatter.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "common/Format.h"

namespace emesig {
namespace {

TEST(Fixed, WritesAsPrintfWithTheSignAndNegativeZeroAsAsked) {
  constexpr auto kPlus = Sign::kAlways, kMinus = Sign::kNegativeOnly;
  constexpr auto kKept = NegativeZero::kKept, kZero = NegativeZero::kAsZero;
  const struct {
    double v;
    int decimals;
    Sign sign;
    NegativeZero zero;
    std::string_view out;
  } cases[] = {
      {984.6514, 3, kMinus, kKept, "984.651"},
      {0.385, 2, kPlus, kKept, "+0.39"},  // printf's own rounding of the binary value
      {-0.3, 2, kPlus, kKept, "-0.30"},
      {0.0, 1, kPlus, kKept, "+0.0"},
      {2.5, 0, kMinus, kKept, "2"},  // to even
      {-0.001, 2, kMinus, kKept, "-0.00"},
      {-0.001, 2, kMinus, kZero, "0.00"},
      {-0.001, 2, kPlus, kZero, "+0.00"},
      {-0.4, 0, kMinus, kZero, "0"},
      {-0.0, 3, kMinus, kZero, "0.000"},
      {-0.006, 2, kMinus, kZero, "-0.01"},  // not zero once rounded: the sign stays
      {-12.0, 1, kMinus, kZero, "-12.0"},
      {1e6, 6, kMinus, kKept, "1000000.000000"},
      {INFINITY, 2, kMinus, kKept, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed(c.v, c.decimals, c.sign, c.zero), c.out) << c.out;
}

// In UTC whatever the machine's zone, years and leap days included; before 1970 too.
TEST(UtcText, WritesTheMomentInUtc) {
  struct Case {
    std::time_t seconds;
    const char* format;
    const char* out;
  };
  const Case cases[] = {{0, "%Y-%m-%dT%H:%M:%SZ", "1970-01-01T00:00:00Z"},
                        {951782400, "%Y-%m-%dT%H:%M:%SZ", "2000-02-29T00:00:00Z"},
                        {1797550199, "%Y-%m-%dT%H:%M:%S", "2026-12-17T23:29:59"},
                        {86399, "%H:%M:%S", "23:59:59"},
                        {-1, "%H:%M:%S", "23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(UtcText(c.seconds, c.format), c.out) << c.seconds;
}

}  // namespace
}  // namespace emesig
