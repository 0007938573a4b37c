// A fading line: the carrier's phase reference read off the decided chips, and
// the bits in a fade judged against what the fade leaves; then short faded files
// of the test model of emesig's signal (Rayleigh, fixed seeds) at -12 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CarrierTracker.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"
#include "support/ReceiverRun.h"

namespace emesig::dsp {
namespace {

// Chips of a carrier g(k) keyed at 0 or 90 degrees, as `phases` says.
std::vector<Complex> KeyedChips(const std::vector<int8_t>& phases, const std::function<Complex(size_t)>& g) {
  std::vector<Complex> chips(phases.size());
  for (size_t k = 0; k < phases.size(); ++k)
    chips[k] = g(k) * (phases[k] == 1 ? Complex(0, 1) : Complex(1, 0));
  return chips;
}

std::vector<int8_t> RandomPhases(size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::vector<int8_t> phases(n);
  for (int8_t& p : phases) p = static_cast<int8_t>(engine() & 1);
  return phases;
}

// With every chip decided, the keying leaves nothing on the reference: it sits at
// g (1 + j) / 2 however short the average, where the plain average of the same
// chips wanders with the code. A carrier turning by 2 Hz is followed over 5 chips.
TEST(DecidedReference, HoldsTheCarrierWithoutTheCode) {
  const std::vector<int8_t> phases = RandomPhases(2000, 3);
  const auto turning = [](size_t k) { return std::polar(1.0, 2 * M_PI * 2.0 * kChipSeconds * k); };
  const std::vector<Complex> chips = KeyedChips(phases, turning);
  const std::vector<Complex> decided = TrackDecidedReference(chips, phases, 2);
  const std::vector<Complex> plain = TrackReference(chips, 2);
  double decidedError = 0, plainError = 0;
  for (size_t k = 10; k + 10 < chips.size(); ++k) {
    const Complex want = turning(k) * Complex(0.5, 0.5);
    decidedError = std::max(decidedError, std::abs(decided[k] - want));
    plainError = std::max(plainError, std::abs(plain[k] - want));
  }
  EXPECT_LT(decidedError, 0.02);  // the turn over two chips either side
  EXPECT_GT(plainError, 0.2);
  // Undecided chips count as they are: the plain average where nothing is known.
  const std::vector<int8_t> unknown(chips.size(), -1);
  const std::vector<Complex> none = TrackDecidedReference(chips, unknown, 2);
  EXPECT_LT(std::abs(none[500] - (plain[500] * 5.0 - chips[500]) / 4.0), 1e-12);
}

// A chip's own noise is left out of its reference: on noise alone, a chip and
// its reference are uncorrelated, where the plain average leans towards the chip.
TEST(DecidedReference, LeavesEachChipOutOfItsOwnReference) {
  std::mt19937 engine(11);
  std::normal_distribution<double> noise(0, 1);
  std::vector<Complex> chips(20000);
  for (Complex& c : chips) c = Complex(noise(engine), noise(engine));
  const std::vector<int8_t> phases = RandomPhases(chips.size(), 5);
  const std::vector<Complex> decided = TrackDecidedReference(chips, phases, 3);
  double lean = 0;
  for (size_t k = 0; k < chips.size(); ++k) lean += std::real(chips[k] * std::conj(decided[k]));
  EXPECT_LT(std::abs(lean / static_cast<double>(chips.size())), 0.05);  // the plain one's is 2/7
}

// The level a code meets follows a fade: a signal 10 dB down over a stretch reads
// a third of the level (its amplitude) there, the noise taken off.
TEST(CodeLevel, FollowsAFade) {
  std::mt19937 engine(2);
  std::normal_distribution<double> noise(0, std::sqrt(0.5));
  const std::vector<int8_t> phases = RandomPhases(6000, 7);
  const auto fade = [](size_t k) {
    return k >= 2000 && k < 4000 ? Complex(std::sqrt(0.4), 0) : Complex(2, 0);
  };
  std::vector<Complex> chips = KeyedChips(phases, fade);
  for (Complex& c : chips) c += Complex(noise(engine), noise(engine));
  const std::vector<double> level = CodeLevel(chips, 20, 1.0);
  // The keyed amplitude over the reference is |g| / sqrt(2).
  EXPECT_NEAR(level[1000], 2 / std::sqrt(2.0), 0.15);
  EXPECT_NEAR(level[3000], std::sqrt(0.4) / std::sqrt(2.0), 0.08);
}

struct FadedFile {
  const char* name;
  double spreadHz;
  FadingModel fading;
  uint64_t seed;
  double snrDb = -12;
};

void PrintTo(const FadedFile& c, std::ostream* os) { *os << c.name; }

// Spreads from a line that fades over seconds to one whose phase turns within a bit.
const FadedFile kFadedFiles[] = {
    {"gauss_0_3Hz", 0.3, FadingModel::Gaussian, 1},
    {"jakes_1Hz", 1.0, FadingModel::Jakes, 3},
    {"gauss_5Hz", 5.0, FadingModel::Gaussian, 3},
    // Weaker, where a fade takes single bits' codes and leaves their neighbours swapped.
    {"gauss_0_3Hz_minus15", 0.3, FadingModel::Gaussian, 1, -15},
    {"jakes_0_5Hz_minus15", 0.5, FadingModel::Jakes, 2, -15},
};

class Faded : public ::testing::TestWithParam<FadedFile> {};

// 90 s at -12 dB (mean power; some files at -15 dB), drifting and off the nominal
// carrier: nine in ten of the characters held come out right and none is shown wrong.
TEST_P(Faded, NineInTenRightAndNoneShownWrong) {
  const FadedFile& c = GetParam();
  test::EmesigScript script;
  script.endAt = 90;
  const test::EmesigSignal signal(script);
  PathSettings path;
  path.snrDb = c.snrDb;
  path.offsetHz = 23;
  path.driftHzPerMin = -1.5;
  path.delaySeconds = 1.0;
  path.dopplerSpreadHz = c.spreadHz;
  path.fading = c.fading;
  path.seed = c.seed;
  const std::vector<double> x = ApplyPath(signal.AsDouble(), test::EmesigSignal::kRate, path);
  const auto [r, report] = test::DecodeExpectingRO(x, test::EmesigSignal::kRate);
  ASSERT_TRUE(r.signalFound) << report;
  ASSERT_TRUE(r.expected.has_value()) << report;
  EXPECT_GE(r.expected->correct, std::ceil(0.9 * r.expected->sent)) << report;
  EXPECT_EQ(r.expected->wrong - r.expected->flagged, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Rayleigh, Faded, ::testing::ValuesIn(kFadedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
