// Clicks of power-line and ignition noise on a weak signal: the front end blanks
// them, so the file decodes as it does without them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dsp/channel/impair/ImpulseNoise.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = test::EmesigSignal::kRate;
constexpr double kSnrDb = -15;

// The test model's signal at -15 dB in 2500 Hz, with clicks over the noise when given.
ReceiverResult DecodeWith(const std::optional<ImpulseSettings>& clicks) {
  test::EmesigScript script;
  script.endAt = 40;
  const test::EmesigSignal signal(script);
  std::vector<double> x = signal.AsDouble();
  const double power = 0.5 * 0.99 * 0.99;
  const double variance = power / std::pow(10.0, kSnrDb / 10) * (kRate / 2) / kNoiseBandwidthHz;
  std::mt19937_64 engine(7);
  std::normal_distribution<double> noise(0, std::sqrt(variance));
  std::optional<ImpulseNoise> impulses;
  if (clicks) impulses.emplace(kRate, *clicks, variance, 3);
  for (double& v : x) v += noise(engine) + (impulses ? impulses->Next() : 0.0);
  ReceiverSettings settings;
  settings.expect = "RO";
  Receiver receiver(settings, kRate);
  receiver.Push(std::span<const double>(x));
  Progress quiet(false);
  return receiver.Finish(quiet);
}

// Twenty clicks a second, each 30 dB over the noise and 3 ms wide: as many
// characters right as without them (one may fall either way), none wrong. Without
// the blanker (the noisy blocks only weighted) the signal is not even found.
TEST(ClickDecode, ClicksOverTheNoiseCostNoCharacters) {
  const ReceiverResult quiet = DecodeWith(std::nullopt);
  const ReceiverResult clicked = DecodeWith(ImpulseSettings{20, 30, 3});
  const std::string report = FormatReport(clicked);
  ASSERT_TRUE(quiet.expected.has_value());
  ASSERT_TRUE(clicked.signalFound) << report;
  ASSERT_TRUE(clicked.expected.has_value()) << report;
  EXPECT_GE(clicked.expected->correct, quiet.expected->correct - 1) << report;
  EXPECT_EQ(clicked.expected->wrong - clicked.expected->flagged, 0) << report;
}

}  // namespace
}  // namespace emesig::dsp
