#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/channel/impair/ImpairmentChain.h"
#include "dsp/channel/impair/OutputMeter.h"

namespace emesig::dsp {
namespace {

std::vector<double> Tone(double rate, double hz, double seconds) {
  std::vector<double> x(static_cast<size_t>(rate * seconds));
  for (size_t n = 0; n < x.size(); ++n) x[n] = 0.5 * std::sin(2 * std::numbers::pi * hz * n / rate);
  return x;
}

// The power of the line at `hz`, by correlation over whole seconds.
double LinePower(const std::vector<double>& x, double rate, double hz) {
  std::complex<double> sum = 0;
  for (size_t n = 0; n < x.size(); ++n) sum += x[n] * std::polar(1.0, -2 * std::numbers::pi * hz * n / rate);
  return 2 * std::norm(sum / static_cast<double>(x.size()));
}

// Through the whole path, the interferers stand at their level over the signal and
// the bursts at theirs over the noise: the chain is set against the path's own figures.
TEST(ImpairmentChain, SetsItsLevelsAgainstThePathsSignalAndNoise) {
  const double rate = 8000;
  PathSettings settings;
  settings.impairments.carriers = {{1500, 6}, {2200, -10}};
  std::vector<double> out = ApplyPath(Tone(rate, 1000, 10), rate, settings);
  const double signal = LinePower(out, rate, 1000);
  EXPECT_NEAR(10 * std::log10(LinePower(out, rate, 1500) / signal), 6.0, 0.05);
  EXPECT_NEAR(10 * std::log10(LinePower(out, rate, 2200) / signal), -10.0, 0.05);

  PathSettings noisy;
  noisy.snrDb = 0;
  noisy.impairments.bursts = BurstSettings{1.0, 0.5, 10};
  std::vector<double> bursty = ApplyPath(Tone(rate, 1000, 20), rate, noisy);
  // Within a burst the power is the floor's 11 times (the burst and the floor), plus the tone.
  std::vector<double> power;
  const size_t window = static_cast<size_t>(rate / 20);
  for (size_t start = 0; start + window <= bursty.size(); start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i) sum += bursty[i] * bursty[i];
    power.push_back(sum / window);
  }
  std::sort(power.begin(), power.end());
  const double quiet = power[power.size() / 4], loud = power[3 * power.size() / 4];
  // Noise in the whole band is 1.6 times the tone's power here (0 dB in 2500 of 4000 Hz).
  const double floor = 1.6 / 2.6, tone = 1 / 2.6;
  EXPECT_NEAR(10 * std::log10(loud / quiet), 10 * std::log10((11 * floor + tone) / (floor + tone)), 0.3);
}

// The same seed makes the same recording, sample for sample; another seed another.
TEST(ImpairmentChain, SameSeedSameOutput) {
  const double rate = 8000;
  PathSettings settings;
  settings.snrDb = -5;
  settings.seed = 12;
  settings.impairments.impulses = ImpulseSettings{5, 20, 1};
  settings.impairments.bursts = BurstSettings{0.7, 0.1, 6};
  settings.impairments.morse = {{800, 3, 22}};
  settings.impairments.phaseNoise = PhaseNoiseSettings{-70, 100};
  settings.impairments.passband = PassbandSettings{300, 2700};
  settings.impairments.agc = AgcSettings{5, 300};
  settings.impairments.clipDbfs = -12;
  settings.impairments.bits = 8;
  const std::vector<double> in = Tone(rate, 1000, 5);
  std::vector<double> a = ApplyPath(in, rate, settings), b = ApplyPath(in, rate, settings);
  EXPECT_EQ(a, b);
  settings.seed = 13;
  EXPECT_NE(ApplyPath(in, rate, settings), a);
  for (double v : a) ASSERT_LE(std::abs(v), ImpairmentChain::ClipLevel(settings.impairments));
}

// The report's figures: a sine's peak-to-average ratio is 3.01 dB; clipped at a level
// L under its peak A, a sine spends 1 - (2/pi) asin(L/A) of its time there, and its
// peak-to-average ratio falls as its top is cut off. After an 8-bit converter, what
// it rounds to the clipper's level is as clipped: L is half a step under that level.
TEST(OutputMeter, ReportsPeakToAverageAndTheShareClipped) {
  const double rate = 8000;
  const std::vector<double> tone = Tone(rate, 1000 * std::numbers::sqrt2, 10);  // amplitude 0.5
  OutputMeter clean(ImpairmentChain::ClipLevel({}));
  clean.Add(tone);
  EXPECT_NEAR(clean.PeakToAverageDb(), 10 * std::log10(2.0), 0.01);
  EXPECT_EQ(clean.ClippedPercent(), 0.0);

  ImpairmentSettings settings;
  settings.clipDbfs = 20 * std::log10(0.3);
  settings.bits = 8;
  ImpairmentChain chain(rate, settings, {1, 1, 1}, 1);
  std::vector<double> out;
  for (double v : tone) out.push_back(chain.Next(v, 0.0));
  OutputMeter meter(ImpairmentChain::ClipLevel(settings));
  meter.Add(out);
  const double level = ImpairmentChain::ClipLevel(settings) - std::ldexp(1.0, -8);
  EXPECT_NEAR(level, 0.293, 0.001);
  EXPECT_NEAR(meter.ClippedPercent(), 100 * (1 - 2 / std::numbers::pi * std::asin(level / 0.5)), 0.3);
  EXPECT_LT(meter.PeakToAverageDb(), 10 * std::log10(2.0) - 0.5);
}

}  // namespace
}  // namespace emesig::dsp
