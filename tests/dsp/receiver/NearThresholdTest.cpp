// Near the threshold most characters still decode, and what is shown is right:
// emesig's signal at -22 dB in 2500 Hz, where a bit in thirty or so is lost.
// Short files of the test model, fixed seeds; the share shown wrong over many
// files is measured by bench/rx_conditions.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"
#include "support/ReceiverRun.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = test::EmesigSignal::kRate;

// Three files of 100 s at -22 dB: together at least 80 % of the characters held
// right (about 90 % is usual), at most one shown wrong (the target is 2 % of those
// sent), and each file's tally counts every slot it holds.
TEST(NearThreshold, ShowsFewWrongCharactersAt22dB) {
  test::EmesigScript script;
  script.endAt = 100;
  const test::EmesigSignal signal(script);
  const std::vector<double> clean = signal.AsDouble();
  const double power = 0.5 * 0.99 * 0.99;
  const double variance = power / std::pow(10.0, -22.0 / 10) * (kRate / 2) / kNoiseBandwidthHz;
  const int held = test::HeldCharacters(signal, clean.size());
  int right = 0, shownWrong = 0, total = 0;
  std::string reports;
  for (unsigned seed : {11u, 12u, 13u}) {
    std::vector<double> x = clean;
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> noise(0, std::sqrt(variance));
    for (double& v : x) v += noise(engine);
    const auto [r, report] = test::DecodeExpectingRO(x, kRate);
    ASSERT_TRUE(r.signalFound) << report;
    ASSERT_TRUE(r.expected.has_value()) << report;
    EXPECT_NEAR(r.expected->sent, held, 2) << "seed " << seed << "\n" << report;
    right += r.expected->correct;
    shownWrong += r.expected->wrong - r.expected->flagged;
    total += held;
    reports += report;
  }
  EXPECT_GE(right, static_cast<int>(std::ceil(0.8 * total))) << reports;
  EXPECT_LE(shownWrong, 1) << reports;
}

}  // namespace
}  // namespace emesig::dsp
