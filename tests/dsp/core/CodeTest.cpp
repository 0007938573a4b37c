#include <gtest/gtest.h>

#include <string>

#include "dsp/core/ChipCode.h"
#include "dsp/receiver/Despreader.h"
#include "support/ExpectedSignal.h"

namespace emesig::dsp {
namespace {

TEST(ChipCode, IsTheSixtyThreeChipSequence) {
  std::string chips;
  for (uint8_t c : CodeChips()) chips += c ? '1' : '0';
  EXPECT_EQ(chips, test::kCode63);
}

// The periodic autocorrelation of an m-sequence is 63 at zero shift and -1 elsewhere.
TEST(ChipCode, CorrelationPeakAndSideLobes) {
  const auto& s = CodeSigns();
  std::vector<double> soft;
  for (int rep = 0; rep < 3; ++rep) soft.insert(soft.end(), s.begin(), s.end());
  std::vector<double> c = CorrelateCoherent(soft, 1.0);
  const double unit = 1.0 / std::sqrt(63.0);
  for (size_t p = 0; p < 63 * 2; ++p) {
    if (p % 63 == 0)
      EXPECT_NEAR(c[p], 63 * unit, 1e-9) << p;
    else
      EXPECT_NEAR(c[p], -1 * unit, 1e-9) << p;
  }
  // Aperiodic: the code alone among phase-0 chips (the '1' bit's neighbourhood)
  // never comes within half the peak at another shift.
  std::vector<double> lone(7, -1.0);
  lone.insert(lone.end(), s.begin(), s.end());
  lone.insert(lone.end(), 70, -1.0);
  c = CorrelateCoherent(lone, 1.0);
  for (size_t p = 0; p < c.size(); ++p) {
    if (p == 7)
      EXPECT_NEAR(c[p], 63 * unit, 1e-9);
    else
      EXPECT_LT(std::abs(c[p]), 0.5 * 63 * unit) << p;
  }
}

TEST(Despreader, NonCoherentNoiseIsNormalisedAndPeakStandsOut) {
  const auto& s = CodeSigns();
  std::vector<Complex> chips(300, Complex(0, 0));
  for (int i = 0; i < 63; ++i)
    chips[100 + static_cast<size_t>(i)] = Complex(0.3, 0.2) * static_cast<double>(s[static_cast<size_t>(i)]);
  std::vector<double> c = CorrelateNonCoherent(chips, 7, 1.0);
  // No noise in the chips: a noise-free position reads minus its noise mean.
  EXPECT_LT(c[10], 0);
  size_t best = static_cast<size_t>(std::max_element(c.begin(), c.end()) - c.begin());
  EXPECT_EQ(best, 100u);
}

}  // namespace
}  // namespace emesig::dsp
