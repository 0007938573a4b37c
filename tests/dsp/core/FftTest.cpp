/*
 * Checks the Fft wrapper against a plain O(n²) DFT. Each length gets seeded Gaussian input, which
 * is loaded, transformed forward and compared bin by bin, including through Power with a negative
 * index. It is then transformed back and compared with n times the input. A second test checks
 * that a short Load zero-pads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/Fft.h"

namespace emesig::dsp {
namespace {

using Complex = std::complex<double>;

std::vector<Complex> DirectDft(const std::vector<Complex>& x, int sign) {
  const size_t n = x.size();
  std::vector<Complex> out(n);
  // Reducing j*k modulo n before scaling keeps the angle within one turn: for n=8, j=5, k=3 it
  // uses 15%8=7, that is 7/8 of a turn.
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j)
      out[k] += x[j] * std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>(j * k % n) /
                                           static_cast<double>(n));
  return out;
}

std::vector<Complex> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss;
  std::vector<Complex> x(n);
  for (Complex& v : x) v = {gauss(rng), gauss(rng)};
  return x;
}

// Lengths FFTW plans differently: one point, odd, a prime, powers of two, mixed.
class FftTest : public ::testing::TestWithParam<size_t> {};

// Forward is the DFT with e^-i, unscaled; inverse of forward is Size() times the input.
TEST_P(FftTest, MatchesTheDirectDftBothWays) {
  const size_t n = GetParam();
  // Seeding by the length keeps each case reproducible while giving each length different data.
  const std::vector<Complex> x = Noise(n, static_cast<unsigned>(n));
  const std::vector<Complex> want = DirectDft(x, -1);
  Fft fft(n);
  ASSERT_EQ(fft.Size(), n);
  fft.Load(x);
  fft.Forward();
  // Rounding builds up over n-term sums, so the allowed error grows with the length.
  const double tolerance = 1e-12 * static_cast<double>(n);
  for (size_t k = 0; k < n; ++k) {
    EXPECT_NEAR(fft[k].real(), want[k].real(), tolerance) << "bin " << k;
    EXPECT_NEAR(fft[k].imag(), want[k].imag(), tolerance) << "bin " << k;
    // Bin k asked as k-n must give the same power: for n=8, k=3 that is -5.
    EXPECT_NEAR(fft.Power(static_cast<long>(k) - static_cast<long>(n)), std::norm(want[k]), tolerance * n)
        << "bin " << k << " asked as a negative frequency";
  }
  // The inverse is also unscaled, so a round trip yields n times each input sample.
  fft.Inverse();
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(fft[i].real(), static_cast<double>(n) * x[i].real(), tolerance) << "sample " << i;
    EXPECT_NEAR(fft[i].imag(), static_cast<double>(n) * x[i].imag(), tolerance) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftTest, ::testing::Values(1, 7, 8, 12, 61, 64));

// A short input is zero-padded, whatever the buffer held from the last transform.
TEST(Fft, LoadZeroPadsAShortInput) {
  const std::vector<Complex> x = Noise(5, 1);
  std::vector<Complex> padded = x;
  padded.resize(16);
  const std::vector<Complex> want = DirectDft(padded, -1);
  Fft fft(16);
  // Transforming full-length noise first leaves old values in the buffer, which would show if Load
  // did not clear it.
  fft.Load(Noise(16, 2));
  fft.Forward();
  fft.Load(x);
  fft.Forward();
  for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(std::abs(fft[k] - want[k]), 0.0, 1e-12) << "bin " << k;
}

}  // namespace
}  // namespace emesig::dsp
