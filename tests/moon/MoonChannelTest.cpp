#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/channel/ChannelModel.h"
#include "moon/MoonProfile.h"

namespace emesig::moon {
namespace {

// A tone through the channel with the Moon's varying offset: against the phase
// the Doppler's integral predicts, what comes out stays put to a small fraction
// of a radian through a 1296 MHz echo's minutes (its offset moving by several Hz):
// no jump between samples, the right sign and size everywhere.
TEST(MoonChannel, FollowsTheVaryingDopplerPhaseContinuously) {
  const double rate = 8000, tone = 1000, seconds = 120;
  MoonProfile profile({ParseUtc("2026-12-20T18:00Z"), ParseLocator("JO62"), std::nullopt, 1296.0},
                      seconds + 2);
  const double dial = profile.DopplerHz(0);
  ASSERT_GT(std::abs(profile.DopplerHz(seconds) - dial), 10.0);
  std::vector<double> in(static_cast<size_t>(seconds * rate));
  for (size_t n = 0; n < in.size(); ++n) in[n] = std::sin(2 * std::numbers::pi * tone * n / rate);
  dsp::PathSettings settings;
  settings.offsetAt = [&](double t) { return profile.DopplerHz(t) - dial; };
  std::vector<double> out = dsp::ApplyPath(in, rate, settings);
  ASSERT_EQ(out.size(), in.size());

  const size_t block = static_cast<size_t>(rate / 10);
  double predicted = 0;  // cycles of the offset, by the trapezium rule
  std::vector<double> residual;
  std::complex<double> sum = 0;
  for (size_t n = 0; n < out.size(); ++n) {
    double t = n / rate;
    if (n > 0) predicted += 0.5 * (settings.offsetAt(t - 1 / rate) + settings.offsetAt(t)) / rate;
    double cycles = tone * t + predicted;
    sum += out[n] * std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
    if ((n + 1) % block == 0) {
      residual.push_back(std::arg(sum));
      sum = 0;
    }
  }
  // Skip the filter's edge; the rest must sit within 0.05 rad of the first.
  for (size_t k = 2; k + 2 < residual.size(); ++k)
    ASSERT_NEAR(std::remainder(residual[k] - residual[2], 2 * std::numbers::pi), 0.0, 0.05)
        << k * 0.1 << " s";
}

}  // namespace
}  // namespace emesig::moon
