// The live path fed from audio in its own time, without a sound server: what it
// tells must be what the file decode of the same audio finds, character for
// character, and no later than the live target allows.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "listen/HeardLive.h"
#include "listen/LiveDecoder.h"
#include "support/EmesigSignal.h"

namespace emesig::listen {
namespace {

constexpr double kRate = test::kLiveRate;

std::vector<float> Heard(const std::vector<double>& source, const dsp::PathSettings& path) {
  return test::HeardLive(source, path);
}

std::vector<double> Model(double seconds) {
  test::EmesigScript script;
  script.reversals64At = 2;
  script.reversals8At = 4;
  script.keyingAt = 6;
  script.endAt = seconds;
  return test::EmesigSignal(script).AsDouble();
}

std::vector<LiveEvent> Live(const std::vector<float>& audio, size_t block) {
  LiveDecoder decoder(LiveSettings{}, kRate);
  std::vector<LiveEvent> events;
  for (size_t i = 0; i < audio.size(); i += block) {
    size_t n = std::min(block, audio.size() - i);
    decoder.Push(std::span<const float>(audio.data() + i, n), events);
  }
  return events;
}

dsp::ReceiverResult File(const std::vector<float>& audio) {
  dsp::Receiver receiver(dsp::ReceiverSettings{}, kRate);
  receiver.Push(std::span<const float>(audio));
  dsp::Progress quiet(false);
  return receiver.Finish(quiet);
}

std::vector<LiveEvent> Characters(const std::vector<LiveEvent>& events) {
  std::vector<LiveEvent> out;
  for (const LiveEvent& e : events)
    if (e.kind == LiveEvent::Kind::Character) out.push_back(e);
  return out;
}

double CharacterSeconds(const std::string& bits) {
  int chips = dsp::kLeadInChips;
  for (char b : bits) chips += dsp::kCodeLength + (b == '1' ? dsp::kOneBitDelayChips : 0);
  return chips * dsp::kChipSeconds;
}

struct PathCase {
  const char* name;
  dsp::PathSettings path;
};
// gtest prints a parameter it cannot print as raw bytes; the name says it all.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LiveEqualsFile : public testing::TestWithParam<PathCase> {};

TEST_P(LiveEqualsFile, SameCharactersInTimeAndWithinTheLatency) {
  const std::vector<float> audio = Heard(Model(100), GetParam().path);
  const double seconds = static_cast<double>(audio.size()) / kRate;
  const dsp::ReceiverResult file = File(audio);
  ASSERT_TRUE(file.signalFound);
  const std::vector<LiveEvent> live = Characters(Live(audio, 600));

  // Every character the file decode shows, the live one tells at the same place,
  // but those the input's end cut off before the live decode could decide them.
  size_t j = 0;
  const double locked = live.empty() ? 0 : live.front().heardSeconds;
  for (const dsp::CharacterReport& c : file.characters) {
    if (c.seconds + CharacterSeconds(c.bits) > seconds - 2.0) break;
    ASSERT_LT(j, live.size()) << "the live decode lost the character at " << c.seconds << " s";
    const dsp::CharacterReport& l = live[j].character;
    EXPECT_NEAR(l.seconds, c.seconds, 0.02) << "character " << j;
    EXPECT_EQ(l.character, c.character) << "at " << c.seconds << " s";
    EXPECT_EQ(l.parityOk, c.parityOk) << "at " << c.seconds << " s";
    // Once locked, a character is told within the live target of its last chip (those
    // the acquisition decided come when it does).
    if (live[j].heardSeconds > locked) {
      EXPECT_LE(live[j].heardSeconds - (c.seconds + CharacterSeconds(c.bits)), 1.6)
          << "at " << c.seconds << " s";
    }
    ++j;
  }
  EXPECT_GE(j, 18u);
  EXPECT_LE(live.size(), file.characters.size())
      << "the live decode told a character the file decode does not show";
}

dsp::PathSettings Path(double snr, double offset, double drift, double delay, double ppm = 0) {
  dsp::PathSettings p;
  p.snrDb = snr;
  p.offsetHz = offset;
  p.driftHzPerMin = drift;
  p.delaySeconds = delay;
  p.clockPpm = ppm;
  p.seed = 7;
  return p;
}

INSTANTIATE_TEST_SUITE_P(Paths, LiveEqualsFile,
                         testing::Values(PathCase{"moderate", Path(-14, 23, 0.5, 1.5)},
                                         PathCase{"weak_drifting", Path(-18, -41, -4, 0.3)},
                                         PathCase{"clock_off", Path(-14, 5, 0, 2, 300)}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

// The events cannot depend on how the audio arrived: a recording replayed in other
// blocks than the server sent gives the same lines.
TEST(LiveDecoder, EventsDoNotDependOnTheBlocks) {
  const std::vector<float> audio = Heard(Model(50), Path(-16, 30, 1, 1));
  const std::vector<LiveEvent> a = Live(audio, 600), b = Live(audio, 4096);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind) << i;
    EXPECT_EQ(a[i].heardSeconds, b[i].heardSeconds) << i;
    EXPECT_EQ(a[i].atSeconds, b[i].atSeconds) << i;
    EXPECT_EQ(a[i].character.character, b[i].character.character) << i;
  }
}

// The first acquisition runs when the audio heard reaches its stretch, however late
// the front end's filters deliver the baseband, and tells the line it found then.
TEST(LiveDecoder, FirstAcquisitionComesOnTime) {
  const std::vector<LiveEvent> events = Live(Heard(Model(20), Path(-14, 23, 0.5, 1.5)), 600);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, LiveEvent::Kind::Carrier);
  EXPECT_DOUBLE_EQ(events.front().heardSeconds, LiveSettings{}.firstAcquireSeconds);
}

// The keying stops for half a minute and comes back: the lock is lost, found again,
// and the characters after the gap are told; noise alone tells none.
TEST(LiveDecoder, LosesTheLockAndFindsItAgain) {
  std::vector<double> source = Model(60);
  source.resize(source.size() + static_cast<size_t>(30 * test::EmesigSignal::kRate), 0.0);
  const std::vector<double> again = Model(60);
  source.insert(source.end(), again.begin() + static_cast<long>(8 * test::EmesigSignal::kRate), again.end());
  const std::vector<LiveEvent> events = Live(Heard(source, Path(-14, 10, 0, 0)), 600);
  double lostAt = -1;
  int before = 0, after = 0, other = 0;
  for (const LiveEvent& e : events) {
    if (e.kind == LiveEvent::Kind::Lost && lostAt < 0) lostAt = e.heardSeconds;
    if (e.kind != LiveEvent::Kind::Character) continue;
    // The noise may pass for a character now and then before the lock is given up.
    if (!e.character.parityOk || (e.character.character != 'R' && e.character.character != 'O')) ++other;
    (lostAt < 0 ? before : after) += 1;
  }
  EXPECT_GT(lostAt, 60);
  EXPECT_LT(lostAt, 90);
  EXPECT_GE(before, 10);
  EXPECT_GE(after, 6);
  EXPECT_LE(other, 1);
}

TEST(LiveDecoder, NoiseAloneTellsNoCharacter) {
  dsp::PathSettings path = Path(-10, 0, 0, 0);
  std::vector<double> silence(static_cast<size_t>(60 * test::EmesigSignal::kRate), 0.0);
  // The path sets the noise by the signal's power: a faint tone that stops at once gives it one.
  for (size_t i = 0; i < 1000; ++i) silence[i] = 0.5 * std::sin(0.3 * static_cast<double>(i));
  EXPECT_TRUE(Characters(Live(Heard(silence, path), 600)).empty());
}

}  // namespace
}  // namespace emesig::listen
