#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/SignalFormat.h"
#include "dsp/deep/DeepSearchLine.h"

namespace emesig::dsp {
namespace {

// Two minutes of complex baseband: unit-variance white noise and, at C/N0 `cn0DbHz`,
// a narrow line starting at `offsetHz` and drifting by `driftHzPerMin`.
std::vector<Complex> Baseband(double cn0DbHz, double offsetHz, double driftHzPerMin, unsigned seed) {
  const size_t n = static_cast<size_t>(120 * kBasebandRate);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0, std::sqrt(0.5));
  // Noise of unit power over the sample rate: N0 = 1 / rate, so amplitude^2 = C/N0 / rate.
  const double amplitude = std::sqrt(std::pow(10, cn0DbHz / 10) / kBasebandRate);
  const double drift = driftHzPerMin / 60;
  std::vector<Complex> z(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kBasebandRate;
    const double cycles = offsetHz * t + 0.5 * drift * t * t;
    z[i] = Complex(gauss(random), gauss(random)) + amplitude * std::polar(1.0, 2 * std::numbers::pi * cycles);
  }
  return z;
}

DeepLineSettings Band() {
  DeepLineSettings s;
  s.halfWidthHz = 40;
  return s;
}

TEST(DeepSearchLine, APlainLineIsSearchedAloneAndFittedToItsTrack) {
  // C/N0 +3 dB-Hz: some 240 of coherent energy in two minutes, far past noise's best.
  const DeepLines lines = FindLines(Baseband(3, 12.3, 1.4, 7), Band());
  ASSERT_EQ(lines.searched.size(), 1u);
  EXPECT_TRUE(lines.weighed.empty());
  const DeepLine& line = lines.searched.front();
  EXPECT_TRUE(line.refined);
  EXPECT_NEAR(line.offsetHz, 12.3, 0.02);
  EXPECT_NEAR(line.driftHzPerSec * 60, 1.4, 0.05);
  EXPECT_GT(line.excess, 0);
}

TEST(DeepSearchLine, WithoutAPlainLineTheBestFitsAreHandedOnToBeWeighed) {
  // Noise alone, and a line too weak to fit plainly (C/N0 -14 dB-Hz: 5 in two minutes).
  struct Case {
    const char* name;
    double cn0DbHz;
  };
  for (const Case& c : {Case{"noise", -100}, Case{"weak line", -14}}) {
    SCOPED_TRACE(c.name);
    const DeepLines lines = FindLines(Baseband(c.cn0DbHz, -21.7, -0.6, 11), Band());
    EXPECT_FALSE(lines.searched.empty());
    ASSERT_FALSE(lines.weighed.empty());
    EXPECT_LE(lines.weighed.size(), 8u);
    for (size_t i = 0; i < lines.weighed.size(); ++i) {
      EXPECT_TRUE(lines.weighed[i].refined);
      EXPECT_LE(lines.weighed[i].excess, 3.0);
      if (i > 0) {
        EXPECT_GE(lines.weighed[i - 1].fit, lines.weighed[i].fit);
      }
    }
  }
}

// The threads share out the block spectra, the track sums and the fits: the lines
// found are those one thread finds, to the bit (a line too weak to fit plainly, so
// every block length, width and fit is searched and handed on).
TEST(DeepSearchLine, TheLinesAreTheSameOnAnyNumberOfThreads) {
  auto same = [](const std::vector<DeepLine>& a, const std::vector<DeepLine>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].offsetHz, b[i].offsetHz);
      EXPECT_EQ(a[i].driftHzPerSec, b[i].driftHzPerSec);
      EXPECT_EQ(a[i].blockSeconds, b[i].blockSeconds);
      EXPECT_EQ(a[i].deflection, b[i].deflection);
      EXPECT_EQ(a[i].fit, b[i].fit);
    }
  };
  const std::vector<Complex> z = Baseband(-14, 17.9, 2.2, 23);
  DeepLineSettings settings = Band();
  const DeepLines one = FindLines(z, settings);
  settings.threads = 3;
  const DeepLines three = FindLines(z, settings);
  ASSERT_FALSE(one.weighed.empty());
  same(one.searched, three.searched);
  same(one.weighed, three.weighed);
}

}  // namespace
}  // namespace emesig::dsp
