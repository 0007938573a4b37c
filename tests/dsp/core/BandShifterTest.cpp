#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/core/BandShifter.h"

namespace emesig::dsp {
namespace {

// Amplitude of the component at `hz` over samples [from, to).
double AmplitudeAt(const std::vector<double>& x, double rate, double hz, size_t from, size_t to) {
  std::complex<double> sum = 0;
  for (size_t n = from; n < to; ++n)
    sum += x[n] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
  return 2 * std::abs(sum) / static_cast<double>(to - from);
}

struct ShiftCase {
  double rate, toneHz, shiftHz;
};

class BandShifterTest : public ::testing::TestWithParam<ShiftCase> {};

// A tone comes out moved by the shift with its level, no image at the other side,
// as many samples as went in, pushed in blocks of any size.
TEST_P(BandShifterTest, MovesAToneWithoutAnImage) {
  const ShiftCase c = GetParam();
  const size_t n = static_cast<size_t>(4 * c.rate);
  std::vector<double> in(n), out;
  for (size_t i = 0; i < n; ++i)
    in[i] = 0.5 * std::cos(2 * std::numbers::pi * c.toneHz * static_cast<double>(i) / c.rate);
  BandShifter shifter(c.rate, c.shiftHz);
  for (size_t at = 0; at < n; at += 1237) {
    size_t count = std::min<size_t>(1237, n - at);
    shifter.Push(std::span<const double>(in.data() + at, count), out);
  }
  shifter.Flush(out);
  ASSERT_EQ(out.size(), n);
  const size_t from = n / 4, to = 3 * n / 4;  // away from the ends' filter edges
  EXPECT_NEAR(AmplitudeAt(out, c.rate, c.toneHz - c.shiftHz, from, to), 0.5, 0.005);
  EXPECT_LT(AmplitudeAt(out, c.rate, c.toneHz + c.shiftHz, from, to), 0.5e-3);  // image 60 dB down
  EXPECT_LT(AmplitudeAt(out, c.rate, c.toneHz, from, to), 0.5e-3);
}

INSTANTIATE_TEST_SUITE_P(Shifts, BandShifterTest,
                         ::testing::Values(ShiftCase{12000, 1700, 738.5}, ShiftCase{8000, 300, -661.5},
                                           ShiftCase{48000, 2500, 1538.5}),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) {
                           return "rate" + std::to_string(static_cast<int>(info.param.rate)) + "_tone" +
                                  std::to_string(static_cast<int>(info.param.toneHz));
                         });

// Timing is kept: a click comes out where it went in.
TEST(BandShifter, KeepsTiming) {
  const double rate = 12000;
  std::vector<double> in(24000, 0.0), out;
  in[10000] = 1.0;
  BandShifter shifter(rate, 500);
  shifter.Push(in, out);
  shifter.Flush(out);
  ASSERT_EQ(out.size(), in.size());
  size_t peak = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
  EXPECT_NEAR(static_cast<double>(peak), 10000.0, 1.0);
}

}  // namespace
}  // namespace emesig::dsp
