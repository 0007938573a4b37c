#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "dsp/core/BasebandFront.h"
#include "dsp/core/ChipFilter.h"
#include "dsp/core/LineOscillator.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CleanedBaseband.h"

namespace emesig::dsp {
namespace {

// A carrier at +12 Hz drifting, an interferer 40 Hz above it and noise: 20 s of baseband.
HeldBaseband TwoLines(size_t samples) {
  const LineOscillator carrier(12.0, 0.05, kBasebandRate), interferer(52.0, 0.05, kBasebandRate);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.1);
  HeldBaseband z(samples);
  for (size_t n = 0; n < samples; ++n)
    z[n] = HeldSample(carrier.At(n) + 2.0 * interferer.At(n) + Complex(noise(rng), noise(rng)));
  return z;
}

// The view takes the carrier to 0 Hz and notches the interferer: what is left of it
// is far below the noise, while the carrier stands at its full size.
TEST(CleanedBaseband, MovesTheCarrierToZeroAndNotchesTheInterferer) {
  const HeldBaseband z = TwoLines(static_cast<size_t>(20 * kBasebandRate));
  CleanedBaseband cleaned(z, 12.0, 0.05);
  cleaned.Notch(40.0, 0.0, static_cast<int>(0.5 * kBasebandRate));
  HeldBaseband out;
  cleaned.WriteAll(out);
  Complex mean = 0;
  for (const HeldSample& v : out) mean += Complex(v);
  mean /= static_cast<double>(out.size());
  EXPECT_NEAR(std::abs(mean - Complex(1, 0)), 0.0, 0.01);
  const LineOscillator interferer(40.0, 0.0, kBasebandRate);
  Complex left = 0;
  for (size_t n = 0; n < out.size(); ++n) left += Complex(out[n]) * std::conj(interferer.At(n));
  EXPECT_LT(std::abs(left) / static_cast<double>(out.size()), 0.01);  // of an amplitude of 2
}

// Chips from one pass over the view, for offsets whose chips straddle its blocks and a
// run that ends mid-chip, are exactly the chips of the whole cleaned run.
TEST(CleanedBaseband, ChipsOfAPassMatchTheWholeRunIntegrated) {
  const HeldBaseband z = TwoLines(3 * 4096 + 1000 + 7);
  CleanedBaseband cleaned(z, 12.0, 0.05);
  cleaned.Notch(40.0, 0.0, 100);
  std::vector<Complex> whole(cleaned.size());
  cleaned.Read(0, whole);
  const std::vector<int> offsets = {0, 5, 15, 3};
  const std::vector<std::vector<Complex>> chips = cleaned.Chips(offsets);
  ASSERT_EQ(chips.size(), offsets.size());
  for (size_t j = 0; j < offsets.size(); ++j) {
    const std::vector<Complex> expected = IntegrateChips(whole, offsets[j]);
    ASSERT_EQ(chips[j].size(), expected.size()) << "offset " << offsets[j];
    for (size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(chips[j][k], expected[k]) << offsets[j] << " chip " << k;
  }
}

// Written over the held baseband itself, each sample is the one Read makes
// (worked out in double) rounded once to the held precision.
TEST(CleanedBaseband, WrittenInPlaceEachSampleIsItsReadRounded) {
  HeldBaseband z = TwoLines(5000);
  CleanedBaseband cleaned(z, 12.0, 0.05);
  cleaned.Notch(40.0, 0.0, 100);
  std::vector<Complex> read(z.size());
  cleaned.Read(0, read);
  cleaned.WriteAll(z);
  ASSERT_EQ(z.size(), read.size());
  for (size_t n = 0; n < z.size(); ++n) ASSERT_EQ(z[n], HeldSample(read[n])) << n;
}

}  // namespace
}  // namespace emesig::dsp
