#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/channel/impair/ImpulseNoise.h"
#include "dsp/channel/impair/MorseInterferer.h"
#include "dsp/channel/impair/NoiseBursts.h"
#include "dsp/channel/impair/SteadyCarrier.h"

namespace emesig::dsp {
namespace {

// Runs of one state (true: above `threshold`) in `x`, in samples.
struct Stretch {
  bool high;
  size_t start, length;
};
std::vector<Stretch> Stretches(const std::vector<double>& x, double threshold) {
  std::vector<Stretch> runs;
  for (size_t i = 0; i < x.size(); ++i) {
    bool high = x[i] > threshold;
    if (runs.empty() || runs.back().high != high)
      runs.push_back({high, i, 1});
    else
      ++runs.back().length;
  }
  return runs;
}

// Power in consecutive windows of `window` samples.
std::vector<double> WindowPower(const std::vector<double>& x, size_t window) {
  std::vector<double> power;
  for (size_t start = 0; start + window <= x.size(); start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i) sum += x[i] * x[i];
    power.push_back(sum / static_cast<double>(window));
  }
  return power;
}

// Clicks: counted by their onsets (the short-time power rising out of the quiet),
// the rate is the Poisson rate asked for; the mean
// power is rate * peak * width / 2, which pins the level and the decay together.
TEST(ImpulseNoise, ArrivesAtTheRateWithTheLevelAndWidthAskedFor) {
  struct Case {
    double ratePerS, levelDb, widthMs;
  };
  const double rate = 8000, seconds = 200, noise = 0.01;
  for (Case c : {Case{5, 20, 1}, Case{2, 30, 3}, Case{10, 10, 0.5}}) {
    SCOPED_TRACE(c.ratePerS);
    ImpulseNoise clicks(rate, {c.ratePerS, c.levelDb, c.widthMs}, noise, 7);
    std::vector<double> x(static_cast<size_t>(rate * seconds));
    for (double& v : x) v = clicks.Next();
    const double peak = noise * std::pow(10.0, c.levelDb / 10);
    std::vector<double> power = WindowPower(x, 4);  // half a millisecond
    // An onset: the first window over 50 dB under a click's peak after four widths of
    // windows quieter than that (a click fades below it in under six widths).
    size_t onsets = 0, quiet = 0;
    const size_t quietNeeded = static_cast<size_t>(4 * c.widthMs * 2);
    for (double p : power) {
      if (p < 1e-5 * peak) {
        ++quiet;
        continue;
      }
      if (quiet >= quietNeeded) ++onsets;
      quiet = 0;
    }
    // Poisson: four standard deviations, and a few per cent for clicks close enough to
    // merge (within about ten widths of each other).
    const double expected = c.ratePerS * seconds;
    EXPECT_NEAR(onsets, expected, 4 * std::sqrt(expected) + 0.06 * expected);
    double mean = 0;
    for (double v : x) mean += v * v / static_cast<double>(x.size());
    const double predicted = c.ratePerS * peak * c.widthMs * 1e-3 / 2;
    EXPECT_NEAR(10 * std::log10(mean / predicted), 0.0, 0.6);
  }
}

// Bursts: on for their length every period, at their level over the floor, silent between.
TEST(NoiseBursts, ComeEveryPeriodForTheirLengthAtTheirLevel) {
  struct Case {
    double periodS, lengthS, levelDb;
  };
  const double rate = 8000, noise = 0.01;
  for (Case c : {Case{1, 0.1, 10}, Case{0.25, 0.02, 20}, Case{5, 2, 0}}) {
    SCOPED_TRACE(c.periodS);
    NoiseBursts bursts(rate, {c.periodS, c.lengthS, c.levelDb}, noise, 3);
    std::vector<double> x(static_cast<size_t>(rate * c.periodS * 12));
    for (double& v : x) v = std::abs(bursts.Next());
    std::vector<Stretch> runs = Stretches(x, 0.0);  // between bursts the output is exactly silent
    double level = 0;
    size_t on = 0;
    for (size_t k = 1; k + 1 < runs.size(); ++k) {  // the first and last may be cut by the ends
      if (!runs[k].high) continue;
      EXPECT_NEAR(runs[k].length / rate, c.lengthS, 2 / rate);
      if (k + 2 < runs.size()) {
        EXPECT_NEAR((runs[k + 2].start - runs[k].start) / rate, c.periodS, 2 / rate);
      }
      for (size_t i = runs[k].start; i < runs[k].start + runs[k].length; ++i) level += x[i] * x[i];
      on += runs[k].length;
    }
    ASSERT_GT(on, 0u);
    EXPECT_NEAR(10 * std::log10(level / on / noise), c.levelDb, 0.2);
  }
}

// A birdie: its frequency (the phase's advance) and its real part's power over the signal.
TEST(SteadyCarrier, SitsAtItsFrequencyAndLevel) {
  const double rate = 12000, signal = 0.004;
  for (CarrierSettings c :
       {CarrierSettings{1000, 0}, CarrierSettings{2345.5, -20}, CarrierSettings{150, 15}}) {
    SteadyCarrier carrier(rate, c, signal, 11);
    std::complex<double> previous = carrier.Next(), turn = 0;
    double power = 0;
    const int n = 120000;
    for (int i = 1; i < n; ++i) {
      std::complex<double> z = carrier.Next();
      turn += z * std::conj(previous);
      power += z.real() * z.real() / n;
      previous = z;
    }
    EXPECT_NEAR(std::arg(turn) * rate / (2 * std::numbers::pi), c.hz, 1e-6);
    EXPECT_NEAR(10 * std::log10(power / signal), c.levelDb, 0.01);
  }
}

// Morse: the word PARIS keys 22 of its 50 dots down, at 1.2/wpm s a dot; the
// raised-cosine edges rise from 10 to 90 % in 0.59 of their 5 ms.
TEST(MorseInterferer, KeysTheStandardTimingWithShapedEdges) {
  const double rate = 8000, signal = 0.01;
  for (double wpm : {12.0, 20.0, 35.0}) {
    SCOPED_TRACE(wpm);
    MorseInterferer morse(rate, {700, 0, wpm}, signal, 5, "PARIS ");
    const double dot = 1.2 / wpm, amplitude = std::sqrt(2 * signal);
    std::vector<double> envelope(static_cast<size_t>(rate * dot * 50 * 6));
    for (double& e : envelope) e = std::abs(morse.Next()) / amplitude;
    double down = 0;
    for (double e : envelope) down += e > 0.5;
    EXPECT_NEAR(down / static_cast<double>(envelope.size()), 22.0 / 50, 0.003);
    std::vector<Stretch> runs = Stretches(envelope, 0.5);
    for (size_t k = 1; k + 1 < runs.size(); ++k) {
      double units = runs[k].length / rate / dot;
      EXPECT_NEAR(units, std::round(units), 0.02);
    }
    size_t rise = 0;  // the second mark's leading edge, after a gap
    for (size_t i = runs[3].start - 100; i < runs[3].start + 100; ++i)
      rise += envelope[i] > 0.1 && envelope[i] < 0.9;
    EXPECT_NEAR(rise / rate, 0.59 * MorseInterferer::kEdgeSeconds, 2 / rate);
  }
}

// Random text keeps the timing: every mark is a dot or a dash, every space one, three
// or seven dots; and the key is down for the share the text implies: letters and
// figures drawn evenly average 7.17 dots down in 12.83 (with the character gap),
// words average four characters and a word gap adds four dots, so 28.7 / 55.3.
TEST(MorseInterferer, RandomTextKeepsTheTiming) {
  const double rate = 8000, wpm = 25, dot = 1.2 / wpm;
  MorseInterferer morse(rate, {1000, 0, wpm}, 1.0, 9);
  std::vector<double> envelope(static_cast<size_t>(rate * 120));
  for (double& e : envelope) e = std::abs(morse.Next()) / std::sqrt(2.0);
  std::vector<Stretch> runs = Stretches(envelope, 0.5);
  ASSERT_GT(runs.size(), 500u);
  for (size_t k = 1; k + 1 < runs.size(); ++k) {
    double units = runs[k].length / rate / dot;
    std::vector<double> allowed = runs[k].high ? std::vector<double>{1, 3} : std::vector<double>{1, 3, 7};
    double nearest = 1e9;
    for (double a : allowed) nearest = std::min(nearest, std::abs(units - a));
    ASSERT_LT(nearest, 0.02) << (runs[k].high ? "mark " : "space ") << units;
  }
  double down = 0;
  for (double e : envelope) down += e > 0.5;
  EXPECT_NEAR(down / static_cast<double>(envelope.size()), 4 * 7.1667 / (4 * 12.8333 + 4), 0.04);
}

}  // namespace
}  // namespace emesig::dsp
