// What the receiver measures on a path must be what the path did: the SNR in
// 2500 Hz within 0.5 dB from -5 to -25 dB, through the channel model and through
// another resampler with noise of another kind; C/N0 the same power in 1 Hz; the
// line width following the Doppler spread to 50 Hz; and no stage told whose
// evidence does not carry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/receiver/StageDetector.h"
#include "dsp/report/ReportWriter.h"
#include "support/GeneratorRecording.h"

namespace emesig::dsp {
namespace {

struct Case {
  const char* name;
  double snrDb;
  double spreadHz = 0;
  bool otherChannel = false;  // another resampler, the card's true clock, uniform noise
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Resampled by libsoxr from the card's true byte clock to 12 kHz, with uniformly
// distributed white noise from its own generator: nothing of the channel model
// but its definition of the signal's power.
std::vector<double> OtherChannel(const std::vector<double>& recorded, double snrDb, double rate) {
  std::vector<double> x = Resample(recorded, kCardByteRate, rate);
  const double signal = ActiveSignalPower(x, rate);
  const double variance = signal / std::pow(10.0, snrDb / 10) * (rate / 2) / kNoiseBandwidthHz;
  const double half = std::sqrt(3 * variance);  // a uniform's variance is half^2 / 3
  std::minstd_rand engine(42);
  std::uniform_real_distribution<double> uniform(-half, half);
  for (double& v : x) v += uniform(engine);
  return x;
}

ReceiverResult Decode(const Case& c, double& rate) {
  const std::vector<double>& recorded = test::GeneratorRecording150s();
  std::vector<double> heard;
  if (c.otherChannel) {
    rate = 12000;
    heard = OtherChannel(recorded, c.snrDb, rate);
  } else {
    rate = kSourceRate;
    PathSettings path;
    path.snrDb = c.snrDb;
    path.offsetHz = 37;
    path.driftHzPerMin = 1;
    path.delaySeconds = 1.5;
    path.dopplerSpreadHz = c.spreadHz;
    path.seed = 5;
    heard = ApplyPath(recorded, rate, path);
  }
  Receiver receiver(ReceiverSettings{}, rate);
  receiver.Push(std::span<const double>(heard));
  Progress quiet(false);
  return receiver.Finish(quiet);
}

class Measurement : public ::testing::TestWithParam<Case> {};

TEST_P(Measurement, SnrWidthAndStagesAreWhatThePathDid) {
  ASSERT_FALSE(test::GeneratorRecording150s().empty()) << "the generator did not record";
  const Case& c = GetParam();
  double rate = 0;
  const ReceiverResult r = Decode(c, rate);
  const std::string report = FormatReport(r);
  ASSERT_TRUE(r.signalFound) << report;
  ASSERT_TRUE(r.levelsKnown) << report;
  EXPECT_NEAR(r.snrDb2500, c.snrDb, 0.5) << report;
  EXPECT_NEAR(r.cn0DbHz, r.snrDb2500 + 10 * std::log10(kNoiseBandwidthHz), 1e-9);

  // 150 s of fading is a few hundred independent fades: its spectrum's width is
  // itself known to some 10 %.
  if (c.spreadHz > 0) {
    EXPECT_NEAR(r.carrier.spreadHz, c.spreadHz, 0.15 * c.spreadHz) << report;
  } else {
    EXPECT_LT(r.carrier.spreadHz, 0.5) << report;
  }

  // Every stage told lies where it was sent (each is heard from a ring-pass
  // boundary after its key); at -5 dB all of them are told, the silence before
  // them too; at -20 dB and below the silence is not told apart from the noise.
  const double delay = c.otherChannel ? 0.0 : 1.5, pass = 8192 / kSourceRate;
  const double sentFrom[] = {0, 1 * pass, 2 * pass, 4 * pass, 6 * pass, r.seconds};
  std::vector<Stage> stages;
  for (const StageSpan& s : r.stages) {
    stages.push_back(s.stage);
    const int i = static_cast<int>(s.stage);
    const double from = i == 0 ? 0.0 : sentFrom[i] + delay, to = sentFrom[i + 1] + delay;
    EXPECT_LT(s.beginSeconds, to) << StageName(s.stage) << "\n" << report;
    EXPECT_GT(s.endSeconds, from) << StageName(s.stage) << "\n" << report;
  }
  if (c.snrDb >= -5 && c.spreadHz == 0) {
    EXPECT_EQ(stages, (std::vector<Stage>{Stage::Silence, Stage::Sine, Stage::Reversals64, Stage::Reversals8,
                                          Stage::Keying}))
        << report;
  }
  if (c.snrDb <= -20) {
    EXPECT_NE(stages.front(), Stage::Silence) << report;
  }
  EXPECT_EQ(stages.back(), Stage::Keying) << report;
}

INSTANTIATE_TEST_SUITE_P(Paths, Measurement,
                         ::testing::Values(Case{"snr_minus5", -5}, Case{"snr_minus15", -15},
                                           Case{"snr_minus20", -20}, Case{"snr_minus24", -24},
                                           Case{"other_channel_minus10", -10, 0, true},
                                           Case{"other_channel_minus20", -20, 0, true},
                                           Case{"spread3", -12, 3}, Case{"spread10", -12, 10},
                                           Case{"spread50", -8, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// Five minutes of noise ahead of a keying heard at -30 dB (Ec/N0 -17 dB): no
// silence and no pattern is told there, only the keying; the same chips with the
// keying 20 dB stronger make the silence plain.
TEST(StageEvidence, NoiseAheadOfAWeakKeyingIsNoStage) {
  std::mt19937_64 engine(7);
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  std::vector<Complex> chips(40000);
  for (Complex& c : chips) c = Complex(gauss(engine), gauss(engine));
  StageInput in;
  in.chips = &chips;
  in.chipNoise = 1;
  in.keyingBeginChip = 36000;
  in.keyingEndChip = 40000;
  for (double keyed : {0.02, 2.0}) {
    in.keyedSignal = keyed;
    std::vector<StageSpan> stages = DetectStages(in);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back().stage, Stage::Keying);
    EXPECT_EQ(stages.size(), keyed < 1 ? 1u : 2u) << "keyed at " << keyed;
    if (stages.size() == 2) {
      EXPECT_EQ(stages.front().stage, Stage::Silence);
    }
  }
}

}  // namespace
}  // namespace emesig::dsp
