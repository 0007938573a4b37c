// Audio that is not emesig's signal: the receiver must never show a character or
// say "signal found". A steady line is reported as a carrier only.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/ChipCode.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"
#include "support/ReceiverRun.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = 8000;
constexpr double kSeconds = 40;
constexpr double kTwoPi = 2 * std::numbers::pi;

struct Case {
  const char* name;
  std::function<double(double t, std::mt19937_64&)> sample;  // t in seconds
  bool line;  // a steady carrier is in it: "carrier only" is the right answer
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

double Noise(std::mt19937_64& e) { return std::normal_distribution<double>(0, 0.1)(e); }

// Random 0/90-degree chips at emesig's own chip rate, without its code.
double RandomChips(double t, std::mt19937_64& e) {
  static thread_local std::vector<int> chips;
  size_t k = static_cast<size_t>(t / kChipSeconds);
  while (chips.size() <= k) chips.push_back(static_cast<int>(e() & 1));
  return 0.3 * std::sin(kTwoPi * kNominalCarrier * t + (chips[k] ? std::numbers::pi / 2 : 0)) + Noise(e);
}

const Case kCases[] = {
    {"noise", [](double, std::mt19937_64& e) { return Noise(e); }, false},
    {"silence", [](double, std::mt19937_64&) { return 0.0; }, false},
    {"dc", [](double, std::mt19937_64&) { return 1.0 / 128; }, false},
    {"denormals", [](double, std::mt19937_64&) { return 1e-310; }, false},
    {"huge", [](double t, std::mt19937_64&) { return std::fmod(t * 1000, 2) < 1 ? 1e30 : -1e30; }, false},
    {"chirp",
     [](double t, std::mt19937_64&) {
       return 0.5 * std::sin(kTwoPi * (100 * t + 0.5 * 2900 / kSeconds * t * t));
     },
     false},
    {"carrier", [](double t, std::mt19937_64& e) { return 0.3 * std::sin(kTwoPi * 975.0 * t) + Noise(e); },
     true},
    {"morse",
     [](double t, std::mt19937_64& e) {
       bool on = std::fmod(t, 0.6) < (std::fmod(t, 4.2) < 2.4 ? 0.15 : 0.45);
       return (on ? 0.3 * std::sin(kTwoPi * 950.0 * t) : 0.0) + Noise(e);
     },
     false},
    {"bpsk31",
     [](double t, std::mt19937_64& e) {
       // 31.25 Bd, a fixed pseudo-random bit pattern, phase flips at symbol edges.
       long symbol = static_cast<long>(t * 31.25);
       int phase = static_cast<int>((static_cast<unsigned long>(symbol) * 2654435761u >> 7) & 1);
       return 0.3 * std::sin(kTwoPi * 961.5 * t + phase * std::numbers::pi) + Noise(e);
     },
     false},
    {"random_chips", RandomChips, false},
    {"music",
     [](double t, std::mt19937_64& e) {
       // Notes of a scale changing every 0.4 s, two voices with harmonics.
       static const double notes[] = {440, 494, 523, 587, 659, 698, 784, 880};
       int n = static_cast<int>(t / 0.4);
       double a = notes[n % 8], b = notes[(n * 3 + 2) % 8] / 2, v = 0;
       for (int h = 1; h <= 4; ++h)
         v += (0.2 / h) * (std::sin(kTwoPi * a * h * t) + std::sin(kTwoPi * b * h * t));
       return v + 0.3 * Noise(e);
     },
     false},
};

class NotThisSignal : public ::testing::TestWithParam<Case> {};

TEST_P(NotThisSignal, IsNeverTakenForTheCodeAndShowsNoCharacter) {
  const Case& c = GetParam();
  std::mt19937_64 engine(42);
  Receiver receiver(ReceiverSettings{}, kRate);
  std::vector<float> block(4000);
  for (size_t n = 0; n < static_cast<size_t>(kSeconds * kRate); n += block.size()) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<float>(c.sample(static_cast<double>(n + i) / kRate, engine));
    receiver.Push(block);
  }
  Progress quiet(false);
  ReceiverResult r = receiver.Finish(quiet);
  const std::string report = FormatReport(r);
  EXPECT_FALSE(r.signalFound) << report;
  EXPECT_TRUE(r.characters.empty()) << report;
  EXPECT_TRUE(r.stages.empty()) << report;
  if (c.line) {
    EXPECT_TRUE(r.carrierOnly) << report;
    EXPECT_NEAR(r.carrierHz, 975.0, 0.1) << report;
  }
  EXPECT_EQ(FormatJson(r).find("inf"), std::string::npos);
  EXPECT_EQ(FormatJson(r).find("nan"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, NotThisSignal, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// emesig's chips and code keying characters emesig never sends, strong and clean:
// whatever else it is, it is not this signal, and its characters do not speak for
// the code (each one read passes parity).
TEST(NotThisSignal, TheCodeKeyingOtherCharactersIsNotTakenForIt) {
  test::EmesigScript script;
  script.endAt = 30;
  script.text = "EW";
  const test::EmesigSignal signal(script);
  std::vector<double> x = signal.AsDouble();
  std::mt19937_64 engine(5);
  std::normal_distribution<double> noise(0, 0.05);
  for (double& v : x) v += noise(engine);
  const auto [r, report] = test::DecodeExpectingRO(x, test::EmesigSignal::kRate);
  EXPECT_FALSE(r.signalFound) << report;
  EXPECT_TRUE(r.characters.empty()) << report;
  EXPECT_LT(r.codeEvidence, r.codeThreshold) << report;
}

}  // namespace
}  // namespace emesig::dsp
