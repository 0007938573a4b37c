#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "dsp/channel/impair/ImpulseNoise.h"
#include "dsp/core/ImpulseBlanker.h"

namespace emesig::dsp {
namespace {

constexpr double kCarrierHz = 961.5625;

// What the blanker is fed: white noise of `sigma`, a carrier of `amplitude` whose
// phase flips by 180 degrees every 8 ms (as emesig's fastest chips), starting
// after `silenceS`, and clicks (their own channel, to measure what is left).
struct Input {
  std::vector<double> x, clicks;
};

struct Case {
  const char* name;
  double rate;
  double sigma;
  double amplitude;
  double silenceS;
  std::optional<ImpulseSettings> clicks;
  double mostBlanked;    // share of the samples zeroed
  double mostClickLeft;  // share of the clicks' energy left (with clicks)
};

Input Make(const Case& c, double seconds) {
  std::mt19937_64 engine(11);
  std::normal_distribution<double> gauss(0, 1);
  std::optional<ImpulseNoise> clicks;
  if (c.clicks) clicks.emplace(c.rate, *c.clicks, c.sigma * c.sigma, 5);
  Input in;
  const auto n = static_cast<size_t>(seconds * c.rate);
  in.x.resize(n);
  in.clicks.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / c.rate;
    const double flip = static_cast<int>(t / 8e-3) % 2 ? std::numbers::pi : 0.0;
    const double carrier =
        t < c.silenceS ? 0.0 : c.amplitude * std::sin(2 * std::numbers::pi * kCarrierHz * t + flip);
    in.clicks[i] = clicks ? clicks->Next() : 0.0;
    in.x[i] = carrier + c.sigma * gauss(engine) + in.clicks[i];
  }
  return in;
}

// Noise alone and emesig's own carrier (a constant envelope with phase steps), at
// +10 dB in 2500 Hz (amplitude 2.9 sigma at 12 kHz) and noise-free
// after silence, come through all but untouched; clicks 20 and 30 dB over the
// noise, a millisecond or three wide, are taken out to a few percent of their energy.
TEST(ImpulseBlanker, BlanksClicksAndLeavesNoiseAndCarrier) {
  const Case cases[] = {
      {"noise", 12000, 0.01, 0, 0, std::nullopt, 1e-4, 0},
      {"noise_48k", 48000, 0.01, 0, 0, std::nullopt, 1e-4, 0},
      {"carrier_plus_10dB", 12000, 0.01, 0.029, 0, std::nullopt, 1e-4, 0},
      {"carrier_strong", 12000, 0.01, 0.3, 0, std::nullopt, 1e-4, 0},
      {"carrier_after_silence_no_noise", 15385, 0, 0.99, 0.5, std::nullopt, 0, 0},
      {"clicks_20dB_1ms", 12000, 0.01, 0, 0, ImpulseSettings{20, 20, 1}, 0.08, 0.05},
      {"clicks_30dB_3ms_on_minus_15dB", 12000, 0.01, 0.0016, 0, ImpulseSettings{20, 30, 3}, 0.25, 0.02},
      {"clicks_30dB_1ms_48k", 48000, 0.01, 0, 0, ImpulseSettings{20, 30, 1}, 0.1, 0.01},
  };
  for (const Case& c : cases) {
    const Input in = Make(c, 10);
    ImpulseBlanker blanker(c.rate);
    std::vector<double> out;
    blanker.Process(in.x, out);
    blanker.Flush(out);
    ASSERT_EQ(out.size(), in.x.size()) << c.name;
    const double blanked = static_cast<double>(blanker.BlankedSamples()) / static_cast<double>(in.x.size());
    EXPECT_LE(blanked, c.mostBlanked) << c.name;
    double clickEnergy = 0, left = 0;
    size_t zeroed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      clickEnergy += in.clicks[i] * in.clicks[i];
      if (out[i] == 0.0 && in.x[i] != 0.0) {
        ++zeroed;
      } else {
        ASSERT_EQ(out[i], in.x[i]) << c.name << ", sample " << i;  // kept samples are untouched
        left += in.clicks[i] * in.clicks[i];
      }
    }
    EXPECT_LE(static_cast<double>(zeroed), static_cast<double>(blanker.BlankedSamples())) << c.name;
    if (c.clicks) {
      EXPECT_LE(left, c.mostClickLeft * clickEnergy) << c.name;
    }
  }
}

// Fed in blocks of any size, the blanker gives the samples a whole run gives: the
// live receiver and the file receiver see the same input.
TEST(ImpulseBlanker, BlocksOfAnySizeGiveTheWholeRunsSamples) {
  const Case c{"clicks", 12000, 0.01, 0.0016, 0, ImpulseSettings{20, 30, 1}, 0, 0};
  const Input in = Make(c, 3);
  ImpulseBlanker whole(c.rate);
  std::vector<double> want;
  whole.Process(in.x, want);
  whole.Flush(want);
  ImpulseBlanker streamed(c.rate);
  std::vector<double> got;
  size_t block = 1;
  for (size_t i = 0; i < in.x.size(); i += block, block = block * 7 % 1013 + 1)
    streamed.Process(std::span<const double>(in.x).subspan(i, std::min(block, in.x.size() - i)), got);
  streamed.Flush(got);
  EXPECT_GT(whole.BlankedSamples(), 0);
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace emesig::dsp
