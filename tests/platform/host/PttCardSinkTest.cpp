// PTT in front of live sound, held by its keeper process: keyed before the radio hears
// a byte, released however the run ends (even when the run's side just goes away or
// stops beating), and a lost daemon, a lost sound device or the time limit ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/PttCardSink.h"
#include "platform/host/RigctldLink.h"
#include "platform/pc/HostStop.h"
#include "support/DummyRig.h"

extern char** environ;

namespace emesig {
namespace {

using namespace std::chrono_literals;

// The radio: notes whether the rig was keyed when each Play reached it, and what it heard.
class RadioProbe final : public CardSink {
 public:
  explicit RadioProbe(const DummyRig& rig) : rig_(rig) {}
  void Play(std::span<const uint8_t> bytes) override {
    if (checkEachPlay) keyedAtPlay.push_back(rig_.Keyed());
    heard.insert(heard.end(), bytes.begin(), bytes.end());
  }
  void Stop() override { ++stops; }

  bool checkEachPlay = true;
  std::vector<bool> keyedAtPlay;
  std::vector<uint8_t> heard;
  int stops = 0;

 private:
  const DummyRig& rig_;
};

const std::vector<uint8_t> kSecond(15385, 200);

// A run's side of PTT on a rig, with nothing played yet; the notes it gave are kept.
struct Station {
  explicit Station(PttConfig tuned = {}) : config(Tuned(tuned)), keeper(config), radio(rig) {
    EXPECT_EQ(keeper.Ready(), "");
    sink.SetNotice([this](const std::string& note) { notes.push_back(note); });
  }
  PttConfig Tuned(PttConfig tuned) const {
    PttConfig own = rig.Config();
    own.delayMs = tuned.delayMs;
    own.txLimitSeconds = tuned.txLimitSeconds;
    return own;
  }
  // The card starts and plays a little: PTT is keyed.
  void StartPlaying() {
    radio.checkEachPlay = false;
    sink.Start(15385);
    sink.Play(std::span(kSecond).first(100));
  }
  // Plays a little every 10 ms for at most limit; the exit that ended it, if one did.
  std::optional<HostStop> PlayFor(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    try {
      while (std::chrono::steady_clock::now() < deadline) {
        sink.Play(std::span(kSecond).first(150));
        std::this_thread::sleep_for(10ms);
      }
    } catch (const HostStop& exit) {
      return exit;
    }
    return std::nullopt;
  }

  DummyRig rig;
  PttConfig config;
  PttKeeper keeper;
  RadioProbe radio;
  PttCardSink sink{keeper, radio, config};
  std::vector<std::string> notes;
};

TEST(PttCardSinkTest, KeysBeforeTheRadioHearsAByteAndReleasesAfterItPlayedOut) {
  Station station;
  EXPECT_FALSE(station.rig.Keyed());
  PttCardSink& sink = station.sink;
  std::vector<bool> keyedAtPlayOut;
  sink.SetPlayOut([&](bool) { keyedAtPlayOut.push_back(station.rig.Keyed()); });
  for (int output = 0; output < 2; ++output) {  // a card reset between stages keys again
    sink.Start(15385);
    sink.Play(std::span(kSecond).first(100));
    sink.Play(std::span(kSecond).first(100));
    sink.Stop();
    EXPECT_TRUE(station.rig.Reads(false)) << "output " << output;
  }
  EXPECT_EQ(station.radio.keyedAtPlay, std::vector<bool>(4, true));
  EXPECT_EQ(keyedAtPlayOut, std::vector<bool>(2, true)) << "PTT went off before the sound had played out";
  EXPECT_EQ(station.radio.stops, 2);
}

TEST(PttCardSinkTest, TheFirstMillisecondsAfterKeyingGoOutAsSilence) {
  PttConfig tuned;
  tuned.delayMs = 50;
  Station station(tuned);
  station.radio.checkEachPlay = false;
  PttCardSink& sink = station.sink;
  sink.Start(1000);  // 50 bytes to the delay
  sink.Play(std::span(kSecond).first(30));
  sink.Play(std::span(kSecond).first(30));
  ASSERT_EQ(station.radio.heard.size(), 60u);
  EXPECT_EQ(std::count(station.radio.heard.begin(), station.radio.heard.begin() + 50, 128), 50);
  EXPECT_EQ(std::count(station.radio.heard.begin() + 50, station.radio.heard.end(), 200), 10);
  sink.Stop();
}

// However the run's side goes away (a fault unwinding it, or the process killed: both
// close its socket), or when it stops beating (stopped, stalled), the keeper releases.
TEST(PttCardSinkTest, TheKeeperReleasesWhenTheRunGoesOrFallsSilent) {
  {
    DummyRig rig;
    {
      PttKeeper keeper(rig.Config());
      ASSERT_EQ(keeper.Ready(), "");
      ASSERT_EQ(keeper.KeyOn(), "");
      ASSERT_TRUE(rig.Keyed());
    }
    EXPECT_TRUE(rig.ReleasedSoon()) << "the run's side went away";
  }
  {
    DummyRig rig;
    pid_t run = fork();
    if (run == 0) {
      PttKeeper keeper(rig.Config());
      if (keeper.Ready().empty() && keeper.KeyOn().empty()) raise(SIGKILL);
      _exit(1);
    }
    int status = 0;
    waitpid(run, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run never keyed";
    EXPECT_TRUE(rig.ReleasedSoon()) << "the run was killed";
  }
  {
    DummyRig rig;
    PttKeeper keeper(rig.Config());
    ASSERT_EQ(keeper.Ready(), "");
    ASSERT_EQ(keeper.KeyOn(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(kPttBeatLossMs));
    EXPECT_TRUE(rig.ReleasedSoon()) << "the heartbeat stopped";
    std::optional<PttEvent> event;
    EXPECT_TRUE(Within(1s, [&] { return (event = keeper.TakeEvent()).has_value(); }));
    EXPECT_TRUE(event && event->released && !event->limit);
    EXPECT_FALSE(keeper.Keyed());
  }
}

TEST(PttCardSinkTest, ARunStalledPastTheHeartbeatIsKeyedAgainAndSaysSo) {
  Station station;
  station.StartPlaying();
  PttCardSink& sink = station.sink;
  std::vector<std::string>& notes = station.notes;
  std::this_thread::sleep_for(std::chrono::milliseconds(kPttBeatLossMs));
  ASSERT_TRUE(station.rig.ReleasedSoon());
  EXPECT_FALSE(station.PlayFor(200ms));
  EXPECT_TRUE(station.rig.Keyed());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("without a heartbeat"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("keyed again"), std::string::npos) << notes[0];
  sink.Stop();
}

TEST(PttCardSinkTest, PausedForAStopAndKeyedAgainOnlyWhileTheCardPlays) {
  Station station;
  station.StartPlaying();
  PttCardSink& sink = station.sink;
  std::vector<std::string>& notes = station.notes;
  sink.Suspend();
  EXPECT_TRUE(station.rig.Reads(false));
  EXPECT_EQ(station.radio.stops, 1);
  sink.Play(std::span(kSecond).first(100));  // nothing is sent while paused
  EXPECT_EQ(station.radio.heard.size(), 100u);
  sink.Resume();
  EXPECT_TRUE(station.rig.Keyed());
  EXPECT_EQ(notes.size(), 1u);
  sink.Stop();
  sink.Suspend();
  sink.Resume();  // the card stopped meanwhile: nothing to key for
  EXPECT_TRUE(station.rig.Reads(false));
}

// Each way the transmitter is lost to the run ends it, with the exit code and the
// words that say why, and leaves PTT released.
TEST(PttCardSinkTest, ALostDaemonSoundOrTheTimeLimitEndsTheRunReleased) {
  struct Case {
    const char* name;
    int txLimitSeconds;
    std::function<void(Station&)> cause;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"daemon gone", 0, [](Station& s) { s.rig.Kill(); }, kExitTransmitter,
       "lost the connection (the daemon closed the connection); stopped playing"},
      {"unkeyed from outside", 0,
       [](Station& s) {
         RigctldLink other(s.config);
         ASSERT_EQ(other.Connect(), "");
         ASSERT_EQ(other.SetPtt(false), "");
       },
       kExitTransmitter, "the rig reports PTT off; stopped playing"},
      {"sound lost", 0, [](Station& s) { s.sink.SoundLost("the device went away"); }, kExitTransmitter,
       "no sound reaches the transmitter (the device went away); stopped playing"},
      {"time limit", 1, [](Station&) {}, kExitTxLimit,
       "the transmit time limit of 1 s is reached (--tx-limit); PTT released"},
  };
  for (const Case& c : cases) {
    PttConfig tuned;
    tuned.txLimitSeconds = c.txLimitSeconds;
    Station station(tuned);
    station.StartPlaying();
    PttCardSink& sink = station.sink;
    c.cause(station);
    std::optional<HostStop> exit = station.PlayFor(3s);
    ASSERT_TRUE(exit) << c.name << ": the run went on";
    EXPECT_EQ(exit->code, c.code) << c.name;
    EXPECT_NE(exit->message.find(c.said), std::string::npos) << c.name << ": " << exit->message;
    EXPECT_EQ(station.radio.stops, 1) << c.name;
    if (std::string(c.name) != "daemon gone") {
      EXPECT_TRUE(station.rig.Reads(false)) << c.name;
    }
    size_t heard = station.radio.heard.size();
    sink.Finish();
    sink.Play(kSecond);  // the card's last bytes at shutdown: never to the radio, never thrown
    sink.Stop();
    EXPECT_EQ(station.radio.heard.size(), heard) << c.name;
  }
}

// A daemon that stops answering holds neither side: the run's release gives up within
// its bound, and the keeper, going on alone, releases once the daemon answers again.
TEST(PttCardSinkTest, AFrozenDaemonHoldsTheRunNoLongerThanTheReleaseBound) {
  DummyRig rig;
  {
    PttKeeper keeper(rig.Config());
    ASSERT_EQ(keeper.Ready(), "");
    ASSERT_EQ(keeper.KeyOn(), "");
    rig.Freeze();
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(keeper.KeyOff(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPttReleaseWaitMs + 200));
  }
  rig.Thaw();
  EXPECT_TRUE(Within(3s, [&] { return rig.Reads(false); })) << "the keeper never released";
}

TEST(PttCardSinkTest, TargetsNameHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
  };
  for (const Case& c : {Case{"rigctld", "localhost", 4532}, Case{"rigctld:shack", "shack", 4532},
                        Case{"rigctld:shack:4533", "shack", 4533}, Case{"rigctld::4533", "localhost", 4533},
                        Case{"rigctld:[::1]:4533", "::1", 4533}, Case{"rigctld:fe80::1", "fe80::1", 4532}}) {
    PttConfig config = ParsePttTarget(c.text);
    EXPECT_EQ(config.host, c.host) << c.text;
    EXPECT_EQ(config.port, c.port) << c.text;
  }
  for (const char* bad :
       {"rigctl", "rigctldx", "rigctld:", "rigctld:shack:", "rigctld:shack:70000", "rigctld:[::1"}) {
    EXPECT_THROW(ParsePttTarget(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace emesig
