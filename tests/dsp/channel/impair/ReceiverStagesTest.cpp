#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/channel/impair/Clipper.h"
#include "dsp/channel/impair/NoiseProfile.h"
#include "dsp/channel/impair/NoiseRamp.h"
#include "dsp/channel/impair/PassbandFilter.h"
#include "dsp/channel/impair/PhaseNoise.h"
#include "dsp/channel/impair/Quantiser.h"
#include "dsp/channel/impair/ReceiverAgc.h"
#include "dsp/core/Fft.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {
namespace {

// A carrier through the phase noise: the Welch spectrum (1 Hz bins, Hann), as a
// density over the carrier's power, read at the offset on both sides and averaged
// over a band around it with the 1/f^2 slope taken out, is the figure asked for.
TEST(PhaseNoise, SkirtMeasuresTheLevelAtTheOffset) {
  struct Case {
    double dbcPerHz, offsetHz;
  };
  const double rate = 8000;
  const size_t n = 8192, segments = 40;
  const std::vector<double> window = HannWindow(n);
  double windowPower = 0;
  for (double w : window) windowPower += w * w;
  for (Case c : {Case{-80, 100}, Case{-60, 20}, Case{-100, 1000}, Case{-50, 10}}) {
    SCOPED_TRACE(c.offsetHz);
    PhaseNoise noise(rate, {c.dbcPerHz, c.offsetHz}, 21);
    Fft fft(n);
    std::vector<double> density(n, 0.0);
    for (size_t s = 0; s < segments; ++s) {
      for (size_t i = 0; i < n; ++i) fft[i] = window[i] * noise.Apply(1.0);
      fft.Forward();
      for (size_t k = 0; k < n; ++k)
        density[k] += fft.Power(static_cast<long>(k)) / (rate * windowPower * segments);
    }
    const double bin = rate / n;
    double sum = 0;
    int count = 0;
    for (long k = std::lround(0.8 * c.offsetHz / bin); k <= std::lround(1.25 * c.offsetHz / bin); ++k) {
      double slope = std::pow(k * bin / c.offsetHz, 2);
      sum += slope * (density[static_cast<size_t>(k)] + density[n - static_cast<size_t>(k)]) / 2;
      ++count;
    }
    EXPECT_NEAR(10 * std::log10(sum / count), c.dbcPerHz, 1.0);
  }
}

// The passband's edges: from the impulse response's spectrum, the gain falls through
// -3 dB at LOW and HIGH, and is one between them at the geometric centre.
TEST(PassbandFilter, EdgesAreAtMinusThreeDecibels) {
  struct Case {
    double rate, low, high;
  };
  const size_t n = 1 << 17;
  for (Case c :
       {Case{8000, 300, 2700}, Case{12000, 200, 3000}, Case{12000, 400, 800}, Case{48000, 1000, 5000}}) {
    SCOPED_TRACE(c.low);
    PassbandFilter filter(c.rate, {c.low, c.high});
    Fft fft(n);
    for (size_t i = 0; i < n; ++i) fft[i] = filter.Filter(i == 0 ? 1.0 : 0.0);
    fft.Forward();
    auto gainDb = [&](size_t k) { return 10 * std::log10(fft.Power(static_cast<long>(k))); };
    const double bin = c.rate / n;
    // The -3 dB crossings, interpolated between bins, searched from the centre outwards.
    const size_t centre = static_cast<size_t>(std::sqrt(c.low * c.high) / bin);
    EXPECT_NEAR(gainDb(centre), 0.0, 0.05);
    auto crossing = [&](int step) {
      size_t k = centre;
      while (gainDb(k + step) > -3.0103) k += step;
      double a = gainDb(k), b = gainDb(k + step);
      return (k + step * (a + 3.0103) / (a - b)) * bin;
    };
    EXPECT_NEAR(crossing(-1) / c.low, 1.0, 0.01);
    EXPECT_NEAR(crossing(+1) / c.high, 1.0, 0.01);
    // Outside, the skirts fall 24 dB an octave: an octave below LOW is far down.
    EXPECT_LT(gainDb(static_cast<size_t>(c.low / 2 / bin)), -20.0);
  }
}

// The AGC on a tone that drops 20 dB and comes back: the drop comes out up to 20 dB
// under where the AGC settles and is brought to 20/e dB under it in one decay time
// (the pumping after a burst), the return as far over and back to 20/e dB over in
// one attack time. Settled, the tone is held at the target (within the dB a detector
// fed with audio rides its ripple).
TEST(ReceiverAgc, FollowsStepsInItsAttackAndDecayTimes) {
  struct Case {
    double attackMs, decayMs;
  };
  const double rate = 8000, tone = 1000, target = 0.01;  // a 1 ms window is one period of the tone
  for (Case c : {Case{5, 300}, Case{20, 1000}, Case{100, 2000}}) {
    SCOPED_TRACE(c.attackMs);
    ReceiverAgc agc(rate, {c.attackMs, c.decayMs}, target);
    const size_t down = static_cast<size_t>(rate), up = down + static_cast<size_t>(rate * c.decayMs * 8e-3),
                 length = up + static_cast<size_t>(rate);
    std::vector<double> out(length);
    for (size_t i = 0; i < length; ++i) {
      double amplitude = (i >= down && i < up ? 0.01 : 0.1) * std::sqrt(2.0);
      out[i] = agc.Apply(amplitude * std::sin(2 * std::numbers::pi * tone * i / rate));
    }
    auto levelDb = [&](size_t start) {
      double sum = 0;
      for (size_t i = start; i < start + 8; ++i) sum += out[i] * out[i];
      return 10 * std::log10(sum / 8 / target);
    };
    // The time from `from` until the level is within 20/e dB of `settled`.
    auto settling = [&](size_t from, double settled) {
      size_t at = from;
      while (std::abs(levelDb(at) - settled) > 20 / std::numbers::e) at += 8;
      return (at - from + 4) / rate * 1e3;
    };
    const double high = levelDb(length - 8), low = levelDb(up - 8);
    EXPECT_NEAR(high, 0.0, 1.0);
    EXPECT_NEAR(low, 0.0, 1.0);
    EXPECT_NEAR(settling(down, low), c.decayMs, 0.1 * c.decayMs);
    EXPECT_NEAR(settling(up, high), c.attackMs, 0.1 * c.attackMs + 1.0);
  }
}

// The clipper holds Gaussian noise at its level, and clips the share the Gaussian
// tail predicts, erfc(level / (sigma sqrt 2)).
TEST(Clipper, ClipsTheGaussianTailsShare) {
  std::mt19937_64 engine(4);
  std::normal_distribution<double> gauss(0.0, 0.1);
  for (double dbfs : {-26.0, -20.0, -14.0, -10.46}) {  // 0.5, 1, 2 and 3 sigma
    SCOPED_TRACE(dbfs);
    Clipper clipper(dbfs);
    const int n = 400000;
    for (int i = 0; i < n; ++i) ASSERT_LE(std::abs(clipper.Apply(gauss(engine))), clipper.Level());
    double expected = std::erfc(clipper.Level() / (0.1 * std::sqrt(2.0)));
    EXPECT_NEAR(static_cast<double>(clipper.Clipped()) / n / expected, 1.0, 0.06);
  }
}

// The converter's step: every output a whole number of steps, the error within half
// a step, its power step^2/12 on a busy input.
TEST(Quantiser, RoundsToTheConvertersStep) {
  std::mt19937_64 engine(8);
  std::normal_distribution<double> gauss(0.0, 0.1);
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    Quantiser quantiser(bits);
    const double step = std::ldexp(1.0, 1 - bits);
    EXPECT_EQ(quantiser.Step(), step);
    double errorPower = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      double x = gauss(engine), y = quantiser.Apply(x);
      ASSERT_EQ(y / step, std::round(y / step));
      ASSERT_LE(std::abs(y - x), step / 2);
      errorPower += (y - x) * (y - x) / n;
    }
    EXPECT_NEAR(errorPower / (step * step / 12), 1.0, 0.03);
    EXPECT_EQ(quantiser.Apply(2.0), 1.0 - step);
    EXPECT_EQ(quantiser.Apply(-2.0), -1.0);
  }
}

// The ramp: the noise's power, fitted over an hour minute by minute, moves by the
// dB an hour asked for, and holds at its limit past it.
TEST(NoiseRamp, MovesTheNoisePowerByTheRateAnHour) {
  const double rate = 200;  // slow: an hour is 720000 samples
  std::mt19937_64 engine(2);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (double dbPerHour : {3.0, -10.0, 25.0}) {
    SCOPED_TRACE(dbPerHour);
    NoiseRamp ramp(rate, dbPerHour);
    const size_t minute = static_cast<size_t>(rate * 60);
    std::vector<double> minutes;
    for (int m = 0; m < 60; ++m) {
      double sum = 0;
      for (size_t i = 0; i < minute; ++i) {
        double v = gauss(engine) * ramp.Next();
        sum += v * v;
      }
      minutes.push_back(10 * std::log10(sum / minute));
    }
    // Least squares: the slope of dB against the minute's middle.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int m = 0; m < 60; ++m) {
      double x = (m + 0.5) / 60.0;
      sx += x, sy += minutes[m], sxx += x * x, sxy += x * minutes[m];
    }
    EXPECT_NEAR((60 * sxy - sx * sy) / (60 * sxx - sx * sx), dbPerHour, 0.3);
  }
  NoiseRamp steep(1, 60);  // a sample a second: 40 dB is reached after 40 minutes
  double last = 0;
  for (int s = 0; s < 3 * 3600; ++s) last = steep.Next();
  EXPECT_NEAR(20 * std::log10(last), NoiseRamp::kMostDb, 1e-9);
}

// A profile: the noise's power at each second's figure, on the straight line (in dB)
// between them, and the last figure held after the end.
TEST(NoiseProfile, FollowsItsFiguresSecondBySecond) {
  const double rate = 4000;
  NoiseProfile profile(rate, {0, 10, 10, -5});
  std::mt19937_64 engine(6);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(rate * 6));
  for (double& v : x) v = gauss(engine) * profile.Next();
  // The power over 40 ms around each time against the figure expected there.
  auto powerDbAt = [&](double t) {
    double sum = 0;
    size_t from = static_cast<size_t>((t - 0.02) * rate), to = static_cast<size_t>((t + 0.02) * rate);
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return 10 * std::log10(sum / static_cast<double>(to - from));
  };
  struct Point {
    double t, db;
  };
  for (Point p : {Point{0.5, 5}, Point{1.5, 10}, Point{2.5, 2.5}, Point{3.5, -5}, Point{5.5, -5}}) {
    // 160 samples of noise give the power to about 0.5 dB (1 sigma); eleven such to 0.15.
    double sum = 0;
    for (int k = -5; k <= 5; ++k) sum += powerDbAt(p.t + k * 0.04) / 11;
    EXPECT_NEAR(sum, p.db, 1.0) << p.t;
  }
}

}  // namespace
}  // namespace emesig::dsp
