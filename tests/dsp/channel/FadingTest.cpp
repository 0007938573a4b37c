#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp/channel/DopplerSpectrum.h"
#include "dsp/channel/Fading.h"
#include "dsp/core/Fft.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {
namespace {

using Complex = std::complex<double>;

constexpr double kRate = 200;      // the gain's own rate: well above every spectrum here
constexpr size_t kSegment = 2048;  // about 0.1 Hz bins: Jakes' sharp edges want spreads of 8 Hz and more
constexpr size_t kSegments = 400;  // averaged, half overlapping

// The gain's two-sided power spectrum, in FFT order: Hann segments averaged, the mean
// (a Rician gain's steady part) taken out first.
std::vector<double> Spectrum(const std::vector<Complex>& g) {
  Complex mean = 0;
  for (const Complex& v : g) mean += v;
  mean /= static_cast<double>(g.size());
  const std::vector<double> window = HannWindow(kSegment);
  std::vector<double> power(kSegment, 0.0);
  Fft fft(kSegment);
  for (size_t start = 0; start + kSegment <= g.size(); start += kSegment / 2) {
    for (size_t i = 0; i < kSegment; ++i) fft[i] = (g[start + i] - mean) * window[i];
    fft.Forward();
    for (size_t i = 0; i < kSegment; ++i) power[i] += fft.Power(static_cast<long>(i));
  }
  return power;
}

// The spectrum smoothed over five bins (0.5 Hz), so the peak the half-power level is
// set against is not a noise spike.
std::vector<double> Smoothed(const std::vector<double>& power) {
  std::vector<double> smooth(kSegment, 0.0);
  for (size_t i = 0; i < kSegment; ++i)
    for (size_t d = 0; d < 5; ++d) smooth[i] += power[(i + kSegment + d - 2) % kSegment] / 5;
  return smooth;
}

double BinHz() { return kRate / kSegment; }
double HzOf(size_t bin) {
  return static_cast<double>(bin <= kSegment / 2 ? static_cast<long>(bin)
                                                 : static_cast<long>(bin) - static_cast<long>(kSegment)) *
         BinHz();
}

// Twice the spectrum's RMS width, within `reach` Hz of 0 (the interpolation's images lie far beyond).
double TwoSigma(const std::vector<double>& power, double reach) {
  double sum = 0, moment = 0;
  for (size_t i = 0; i < power.size(); ++i) {
    double hz = HzOf(i);
    if (std::abs(hz) > reach) continue;
    sum += power[i];
    moment += hz * hz * power[i];
  }
  return 2 * std::sqrt(moment / sum);
}

// The width of the band where the spectrum stands above 5 % of its level at 0 Hz: a
// band-limited shape's support (the Lorentzian is cut off at 8.5 % of that level, Jakes
// rises from it to its edges).
double Support(const std::vector<double>& power) {
  const double centre = Smoothed(power)[0];
  double low = 0, high = 0;
  for (size_t i = 0; i < power.size(); ++i) {
    if (power[i] < 0.05 * centre) continue;
    low = std::min(low, HzOf(i));
    high = std::max(high, HzOf(i));
  }
  return high - low + BinHz();
}

std::vector<Complex> Gain(FadingModel model, double halfPowerHz, double kDb = 6, uint64_t seed = 3) {
  const size_t n = kSegment * (kSegments + 1) / 2;
  Fading fading(n, kRate, FadingSetup{model, halfPowerHz, kDb, seed});
  std::vector<Complex> g(n);
  for (Complex& v : g) v = fading.Next();
  return g;
}

struct WidthCase {
  std::string name;
  FadingModel model;
  SpreadConvention convention;
  double spreadHz;
};

class SpreadConventionTest : public ::testing::TestWithParam<WidthCase> {};

// Each convention's defining width, measured on the gain that comes out, is the spread
// typed, within 5 %; and the half-power width the fading states is the one measured.
TEST_P(SpreadConventionTest, MeasuredWidthIsTheSpreadTyped) {
  const WidthCase c = GetParam();
  const std::optional<double> halfPower = HalfPowerWidthHz(c.model, c.spreadHz, c.convention);
  ASSERT_TRUE(halfPower);
  const size_t n = kSegment * (kSegments + 1) / 2;
  Fading fading(n, kRate, FadingSetup{c.model, *halfPower, 0, 3});
  std::vector<Complex> g(n);
  for (Complex& v : g) v = fading.Next();
  const std::vector<double> power = Spectrum(g);
  const double measuredHalf = HalfPowerWidth(Smoothed(power), BinHz());
  double measured = measuredHalf;
  if (c.convention == SpreadConvention::TwoSigma) measured = TwoSigma(power, 3 * c.spreadHz);
  if (c.convention == SpreadConvention::Support) measured = Support(power);
  EXPECT_NEAR(measured, c.spreadHz, 0.05 * c.spreadHz) << c.name;
  EXPECT_NEAR(fading.HalfPowerHz(), measuredHalf, 0.05 * measuredHalf) << c.name << ": the width stated";
  // The truncated Lorentzian's half-power width is 0.305 of its support.
  if (c.model == FadingModel::Lorentzian && c.convention == SpreadConvention::Support) {
    EXPECT_NEAR(measuredHalf, 0.305 * c.spreadHz, 0.05 * 0.305 * c.spreadHz) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SpreadConventionTest,
    ::testing::Values(WidthCase{"gauss_fwhm", FadingModel::Gaussian, SpreadConvention::Fwhm, 2},
                      WidthCase{"gauss_2sigma", FadingModel::Gaussian, SpreadConvention::TwoSigma, 2},
                      WidthCase{"rician_fwhm", FadingModel::Rician, SpreadConvention::Fwhm, 3},
                      WidthCase{"jakes_fwhm", FadingModel::Jakes, SpreadConvention::Fwhm, 10},
                      WidthCase{"jakes_support", FadingModel::Jakes, SpreadConvention::Support, 12},
                      WidthCase{"jakes_2sigma", FadingModel::Jakes, SpreadConvention::TwoSigma, 8},
                      WidthCase{"lorentz_fwhm", FadingModel::Lorentzian, SpreadConvention::Fwhm, 3},
                      WidthCase{"lorentz_support", FadingModel::Lorentzian, SpreadConvention::Support, 10},
                      WidthCase{"lorentz_2sigma", FadingModel::Lorentzian, SpreadConvention::TwoSigma, 4}),
    [](const auto& info) { return info.param.name; });

// A Gaussian spectrum has no edge to give as its support.
TEST(SpreadConvention, GaussianHasNoSupport) {
  EXPECT_FALSE(HalfPowerWidthHz(FadingModel::Gaussian, 3, SpreadConvention::Support));
  EXPECT_FALSE(HalfPowerWidthHz(FadingModel::Rician, 3, SpreadConvention::Support));
}

struct KCase {
  double kDb;
};

class RicianTest : public ::testing::TestWithParam<KCase> {};

// The steady part's share of the gain's power is K/(K+1); the whole is at unit power.
TEST_P(RicianTest, SteadyShareIsK) {
  const double kDb = GetParam().kDb;
  const std::vector<Complex> g = Gain(FadingModel::Rician, 2, kDb, 5);
  Complex mean = 0;
  double power = 0;
  for (const Complex& v : g) {
    mean += v;
    power += std::norm(v);
  }
  mean /= static_cast<double>(g.size());
  power /= static_cast<double>(g.size());
  const double k = std::pow(10.0, kDb / 10);
  EXPECT_NEAR(std::norm(mean) / power, k / (k + 1), 0.03 + 0.05 * k / (k + 1)) << kDb << " dB";
  EXPECT_NEAR(power, 1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Factors, RicianTest, ::testing::Values(KCase{10}, KCase{0}, KCase{-10}));

}  // namespace
}  // namespace emesig::dsp
