// The receiver against what the built generator really records: keys at 1, 2 and
// 3 s, the end at 120 s. Each stage is first heard at the ring-pass boundary
// (8192 samples) after its key, and the keyed chips then follow without a gap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/ScratchDir.h"

namespace emesig::dsp {
namespace {

constexpr double kCardRate = 1e6 / 65;
constexpr double kPass = 8192 / kCardRate;

// Every file of this suite; removed when the binary ends.
const test::ScratchDir& Scratch() {
  static const test::ScratchDir dir;
  return dir;
}

// Records the generator once for every test here.
const std::string& Recording() {
  static const std::string path = [] {
    std::string p = Scratch().Path("run.wav");
    std::string command =
        std::string(EMESIG_BINARY) + " --fast --keys 1,2,3,120 --audio none --wav " + p + " > /dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

struct Sent {
  double seconds;
  char character;
};

// The characters keyed from the fourth pass boundary on that end inside the file.
std::vector<Sent> SentCharacters(double fileSeconds, double delay) {
  std::vector<Sent> sent;
  double t = 6 * kPass;
  for (int i = 0;; ++i) {
    char c = i % 2 ? 'O' : 'R';
    double length = (c == 'R' ? 528 : 542) * 128 / kCardRate;
    if (t + delay + length > fileSeconds) break;
    sent.push_back({t + delay, c});
    t += length;
  }
  return sent;
}

struct Case {
  const char* name;
  bool path;  // through the channel model, else the recording as it is
  double snrDb;
  double delay;
  double spreadHz = 0;  // Doppler spread of the fading
  uint64_t seed = 3;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GeneratorDecode : public ::testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() { std::remove(Recording().c_str()); }
};

TEST_P(GeneratorDecode, EveryCharacterRightAndStagesAtTheirPassBoundaries) {
  const Case& c = GetParam();
  ASSERT_FALSE(Recording().empty()) << "the generator did not record";
  std::string file = Recording();
  if (c.path) {
    AudioReader reader(Recording());
    std::vector<double> samples, block;
    while (reader.Read(block, 1 << 16), !block.empty())
      samples.insert(samples.end(), block.begin(), block.end());
    PathSettings settings;
    settings.snrDb = c.snrDb;
    settings.offsetHz = 37;
    settings.driftHzPerMin = 1;
    settings.delaySeconds = c.delay;
    settings.dopplerSpreadHz = c.spreadHz;
    settings.seed = c.seed;
    file = Scratch().Path(std::string(c.name) + ".wav");
    WritePcm16(file, ApplyPath(samples, reader.Rate(), settings), static_cast<int>(reader.Rate()));
  }
  Progress quiet(false);
  ReceiverSettings settings;
  settings.expect = "RO";
  AudioReader reader(file);
  ReceiverResult r = Receive(reader, settings, quiet);
  if (c.path) std::remove(file.c_str());
  ASSERT_TRUE(r.signalFound) << FormatReport(r);
  // A spread line is followed coherently over a time to suit its width.
  EXPECT_EQ(r.tracking.combining, Combining::Coherent);
  if (c.spreadHz > 0)
    EXPECT_LT((2 * r.tracking.referenceHalfChips + 1) * kChipSeconds, 0.5 / c.spreadHz);
  else
    EXPECT_GT((2 * r.tracking.referenceHalfChips + 1) * kChipSeconds, 1.0);

  // Every character sent after the keying began, none wrong, none extra; a last one
  // cut short by the end of the file is not counted.
  std::vector<Sent> sent = SentCharacters(r.seconds, c.delay);
  ASSERT_EQ(r.characters.size(), sent.size()) << FormatReport(r);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(r.characters[i].character, sent[i].character) << "character " << i;
    EXPECT_TRUE(r.characters[i].parityOk) << "character " << i;
    EXPECT_NEAR(r.characters[i].seconds, sent[i].seconds, 0.01) << "character " << i;
  }

  // Each stage from the pass boundary where it is first heard (the key's own time
  // cannot be told: the change is heard only when the card reaches it). Under
  // fading a stage's first chips may lie in a fade, so only the steady paths count.
  if (c.spreadHz > 0) return;
  const std::vector<std::pair<Stage, double>> heard = {{Stage::Sine, 1 * kPass},
                                                       {Stage::Reversals64, 2 * kPass},
                                                       {Stage::Reversals8, 4 * kPass},
                                                       {Stage::Keying, 6 * kPass}};
  for (const auto& [stage, seconds] : heard) {
    const StageSpan* span = nullptr;
    for (const StageSpan& s : r.stages)
      if (s.stage == stage) span = &s;
    ASSERT_NE(span, nullptr) << StageName(stage) << " not found\n" << FormatReport(r);
    EXPECT_NEAR(span->beginSeconds, seconds + c.delay, 0.1) << StageName(stage);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, GeneratorDecode,
                         ::testing::Values(Case{"clean", false, 0, 0}, Case{"path", true, -14, 1.5},
                                           Case{"fading", true, -12, 1.5, 3.0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp

namespace emesig::dsp {
namespace {

// A carrier ten times the signal's power, 30 Hz from it, at -15 dB: the strongest
// line is not the signal's and must be notched, not followed.
TEST(GeneratorDecodeInterferer, AStrongCarrierNearbyIsNotchedAndTheCharactersStillDecode) {
  ASSERT_FALSE(Recording().empty()) << "the generator did not record";
  AudioReader reader(Recording());
  std::vector<double> samples, block;
  while (reader.Read(block, 1 << 16), !block.empty())
    samples.insert(samples.end(), block.begin(), block.end());
  PathSettings path;
  path.snrDb = -15;
  path.offsetHz = 37;
  path.delaySeconds = 1.5;
  path.seed = 4;
  const double rate = reader.Rate();
  std::vector<double> heard = ApplyPath(samples, rate, path);
  // The path scales signal plus noise to 0.1 rms; the signal's share of that power:
  const double signalPower = 0.01 / (1 + std::pow(10, 1.5) * (rate / 2) / kNoiseBandwidthHz);
  const double amplitude = std::sqrt(2 * 10 * signalPower), hz = kNominalCarrier + 37 + 30;
  for (size_t n = 0; n < heard.size(); ++n)
    heard[n] += amplitude * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate);
  ReceiverSettings settings;
  settings.expect = "RO";
  Receiver receiver(settings, rate);
  receiver.Push(std::span<const double>(heard));
  Progress quiet(false);
  ReceiverResult r = receiver.Finish(quiet);
  ASSERT_TRUE(r.signalFound) << FormatReport(r);
  EXPECT_NEAR(r.carrierHz, kNominalCarrier + 37, 0.1) << FormatReport(r);
  ASSERT_TRUE(r.expected.has_value());
  EXPECT_GE(r.expected->correct, 0.95 * r.expected->sent) << FormatReport(r);
}

}  // namespace
}  // namespace emesig::dsp

namespace emesig::dsp {
namespace {

// The first character follows the 8-cycle reversals, whose every other chip is at
// phase 0: it must be framed where it was sent, not 7 chips early as a '1'.
TEST(GeneratorDecodeFirstCharacter, IsFramedWhereItWasSentAcrossNoiseSeeds) {
  ASSERT_FALSE(Recording().empty()) << "the generator did not record";
  AudioReader reader(Recording());
  std::vector<double> samples, block;
  while (reader.Read(block, 1 << 16), !block.empty())
    samples.insert(samples.end(), block.begin(), block.end());
  samples.resize(static_cast<size_t>(40 * reader.Rate()));  // the first characters are enough
  const double delay = 1.5;
  const double sent = SentCharacters(1e9, delay).front().seconds;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    PathSettings path;
    path.snrDb = -14;
    path.offsetHz = 37;
    path.driftHzPerMin = 1;
    path.delaySeconds = delay;
    path.seed = seed;
    Receiver receiver(ReceiverSettings{}, reader.Rate());
    std::vector<double> heard = ApplyPath(samples, reader.Rate(), path);
    receiver.Push(std::span<const double>(heard));
    Progress quiet(false);
    ReceiverResult r = receiver.Finish(quiet);
    ASSERT_FALSE(r.characters.empty()) << "seed " << seed;
    EXPECT_EQ(r.characters.front().bits, "01001010") << "seed " << seed;
    EXPECT_NEAR(r.characters.front().seconds, sent, 0.01) << "seed " << seed;
  }
}

}  // namespace
}  // namespace emesig::dsp
