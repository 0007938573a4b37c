// What a station's band brings besides steady noise: noise bursts and a keyed
// neighbour. Short files of the test model of emesig's signal, fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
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
constexpr double kTwoPi = 2 * std::numbers::pi;

// Per-sample noise variance that puts a signal of `power` at `snrDb` in 2500 Hz.
double NoiseVariance(double power, double snrDb) {
  return power / std::pow(10.0, snrDb / 10) * (kRate / 2) / kNoiseBandwidthHz;
}

// One sample of what is added to the signal at time t, given the noise's variance.
using Impairment = std::function<double(double t, double variance, std::mt19937_64&)>;

// A wideband burst 20 dB over the noise floor, 1 s in every 10 s.
double Bursts(double t, double variance, std::mt19937_64& e) {
  const bool on = std::fmod(t + 3.7, 10.0) < 1.0;
  return on ? std::normal_distribution<double>(0, std::sqrt(99 * variance))(e) : 0.0;
}

// The same bursts 10 dB over the noise floor: weighed, not blanked.
double WeakerBursts(double t, double variance, std::mt19937_64& e) {
  const bool on = std::fmod(t + 3.7, 10.0) < 1.0;
  return on ? std::normal_distribution<double>(0, std::sqrt(9 * variance))(e) : 0.0;
}

// The key of a neighbour sending "CQ TEST" over and over at 20 words a minute
// (60 ms dits), each edge a 5 ms ramp: 0 (up) to 1 (down).
double MorseKey(double t) {
  static const std::string kElements = "-.-. --.- / - . ... - / ";  // ' ' a letter gap, '/' a word gap
  constexpr double kDit = 0.06, kRamp = 0.005;
  // The message as on-intervals, in dits.
  static const std::vector<std::pair<double, double>> kOn = [] {
    std::vector<std::pair<double, double>> on;
    double at = 0;
    for (char e : kElements) {
      if (e == '.' || e == '-') {
        const double length = e == '.' ? 1 : 3;
        on.push_back({at, at + length});
        at += length + 1;
      } else {
        at += e == ' ' ? 2 : 4;
      }
    }
    on.push_back({at, at});  // the message's length
    return on;
  }();
  const double period = kOn.back().first * kDit, u = std::fmod(t, period);
  double key = 0;
  for (size_t i = 0; i + 1 < kOn.size(); ++i) {
    const double a = kOn[i].first * kDit, b = kOn[i].second * kDit;
    key = std::max(key, std::clamp(std::min(u - a, b - u) / kRamp + 0.5, 0.0, 1.0));
  }
  return key;
}

// That neighbour 100 Hz above the carrier, 20 dB over the signal (of power 0.49).
double MorseNeighbour(double t, double, std::mt19937_64&) {
  return std::sqrt(2 * 100 * 0.49) * MorseKey(t) * std::sin(kTwoPi * (kNominalCarrier + 100) * t);
}

// Five steady carriers a band can hold (birdies, a beacon), each 10 dB over the
// signal, within the search either side of it: stronger than the signal's own line,
// they take the places of the lines tried first.
double SteadyCarriers(double t, double, std::mt19937_64&) {
  constexpr double kOffsetsHz[] = {-160, -95, 45, 120, 175};
  double sum = 0;
  for (double hz : kOffsetsHz)
    sum += std::sqrt(2 * 10 * 0.49) * std::sin(kTwoPi * (kNominalCarrier + hz) * t);
  return sum;
}

// The same neighbour 60 Hz above: its keying's sidebands reach over the carrier.
double MorseNeighbourNear(double t, double, std::mt19937_64&) {
  return std::sqrt(2 * 100 * 0.49) * MorseKey(t) * std::sin(kTwoPi * (kNominalCarrier + 60) * t);
}

struct Case {
  const char* name;
  double snrDb;
  Impairment add;
  double right;  // the share of the characters held that must come out right
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // A second of burst holds a bit's whole code every other character or so: that
    // bit is lost, and when the next bit is of the other value the two can be
    // swapped without a parity error, so such a character is flagged, not shown.
    {"bursts_20dB_one_second_in_ten", -15, Bursts, 0.75},
    {"bursts_10dB_one_second_in_ten", -15, WeakerBursts, 0.95},
    {"morse_20dB_over_the_signal_100Hz_away", -15, MorseNeighbour, 0.95},
    {"morse_20dB_over_the_signal_60Hz_away", -15, MorseNeighbourNear, 0.95},
    {"five_carriers_10dB_over_a_12dB_signal", -12, SteadyCarriers, 0.95},
};

class BandConditions : public ::testing::TestWithParam<Case> {};

// The characters the file holds right (the share the case says), none shown
// wrong, and the tally counts every one of them.
TEST_P(BandConditions, DecodesTheCharactersAndShowsNoneWrong) {
  const Case& c = GetParam();
  test::EmesigScript script;
  script.endAt = 60;
  const test::EmesigSignal signal(script);
  std::vector<double> x = signal.AsDouble();
  const double power = 0.5 * 0.99 * 0.99;
  const double variance = NoiseVariance(power, c.snrDb);
  std::mt19937_64 engine(7);
  std::normal_distribution<double> noise(0, std::sqrt(variance));
  for (size_t n = 0; n < x.size(); ++n)
    x[n] += noise(engine) + c.add(static_cast<double>(n) / kRate, variance, engine);
  const auto [r, report] = test::DecodeExpectingRO(x, kRate);
  ASSERT_TRUE(r.signalFound) << report;
  ASSERT_TRUE(r.expected.has_value()) << report;
  const int held = test::HeldCharacters(signal, x.size());
  EXPECT_NEAR(r.expected->sent, held, 1) << report;
  EXPECT_GE(r.expected->correct, static_cast<int>(std::ceil(c.right * static_cast<double>(held)))) << report;
  EXPECT_EQ(r.expected->wrong - r.expected->flagged, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Files, BandConditions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
