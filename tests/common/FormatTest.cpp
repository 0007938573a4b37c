// The one fixed-point formatter: printf's rounding, with a sign and a zero by choice.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace emesig
