// PTT in front of live sound: keyed before the radio hears a byte, released however the
// run ends, and a lost daemon silences the radio and ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/PttCardSink.h"
#include "state/ProgramExit.h"

// Passed to posix_spawnp so the daemon starts with this test's environment.
extern char** environ;

namespace emesig {
namespace {

// Binding to port 0 makes the kernel choose an unused loopback port, read back by getsockname. The
// socket is closed before returning so the daemon can bind the same port.
uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Hamlib's dummy rig behind its network daemon, for as long as this object lives.
class DummyRig {
 public:
  // The daemon's stdout and stderr go to /dev/null, keeping them out of test output. Keyed() at
  // the end blocks until the daemon answers or its retries run out, so each test starts with a
  // reachable rig.
  DummyRig() : port_(FreePort()) {
    std::string portText = std::to_string(port_);
    std::vector<const char*> argv = {"rigctld", "-m", "1", "-P", "RIG", "-t", portText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // portText must still be alive here because argv points into it; the const_cast only matches
    // posix_spawnp's char* const[] parameter.
    posix_spawnp(&pid_, "rigctld", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    Keyed();  // once it answers
  }
  ~DummyRig() { Kill(); }
  // pid_ is reset to 0 after reaping, so the destructor does nothing once a test has called Kill
  // itself.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  PttConfig Config() const {
    PttConfig config;
    config.port = port_;
    return config;
  }
  // PTT as another client of the daemon reads it; waits for the daemon to come up.
  bool Keyed() const {
    // Each try opens a new client, because a failed Connect while the daemon starts must not
    // stick. 100 tries 50 ms apart allow about 5 s. Empty strings from Connect and ReadPtt mean
    // success.
    for (int attempt = 0; attempt < 100; ++attempt) {
      PttControl reader(Config());
      bool keyed = false;
      if (reader.Connect().empty() && reader.ReadPtt(keyed).empty()) return keyed;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // ADD_FAILURE fails the test without throwing, so callers and destructors still run.
    ADD_FAILURE() << "the dummy rig never answered";
    return false;
  }

 private:
  uint16_t port_;
  pid_t pid_ = 0;
};

// The radio: notes whether the rig was keyed when each Play reached it.
class RadioProbe final : public CardSink {
 public:
  // Keeps a reference, so the rig must outlive the probe; each test declares the rig first.
  explicit RadioProbe(const DummyRig& rig) : rig_(rig) {}
  void Play(std::span<const uint8_t> bytes) override {
    // A true entry means PTT was already keyed when these bytes reached the radio.
    if (checkEachPlay) keyedAtPlay.push_back(rig_.Keyed());
    played += bytes.size();
  }
  void Stop() override { ++stops; }

  // Turned off once the daemon is gone, because Keyed() would then use up its retries and add a
  // failure.
  bool checkEachPlay = true;
  std::vector<bool> keyedAtPlay;
  size_t played = 0;
  int stops = 0;

 private:
  const DummyRig& rig_;
};

// 15385 bytes, all 128: one second at the rate each test passes to Start.
const std::vector<uint8_t> kSecond(15385, 128);

TEST(PttCardSinkTest, KeysBeforeTheRadioHearsAByteAndReleasesWhenTheCardStops) {
  DummyRig rig;
  EXPECT_FALSE(rig.Keyed());
  PttControl ptt(rig.Config());
  ASSERT_EQ(ptt.Connect(), "");
  RadioProbe radio(rig);
  PttCardSink sink(ptt, radio);
  // Two Start, Play, Play, Stop rounds give four plays, all expected keyed, and two stops passed
  // to the radio.
  for (int output = 0; output < 2; ++output) {  // a card reset between stages keys again
    sink.Start(15385);
    sink.Play(std::span(kSecond).first(100));
    sink.Play(std::span(kSecond).first(100));
    sink.Stop();
    EXPECT_FALSE(rig.Keyed()) << "output " << output;
  }
  EXPECT_EQ(radio.keyedAtPlay, std::vector<bool>(4, true));
  EXPECT_EQ(radio.stops, 2);
}

// Only the exception ends the run here. The rig is declared outside the try, so it still answers
// after ptt, radio and sink have been destroyed.
TEST(PttCardSinkTest, AFaultUnwindingTheRunReleasesPtt) {
  DummyRig rig;
  try {
    PttControl ptt(rig.Config());
    ASSERT_EQ(ptt.Connect(), "");
    RadioProbe radio(rig);
    PttCardSink sink(ptt, radio);
    sink.Start(15385);
    sink.Play(kSecond);
    ASSERT_TRUE(rig.Keyed());
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(rig.Keyed());
}

TEST(PttCardSinkTest, ALostDaemonSilencesTheRadioAndEndsTheRun) {
  DummyRig rig;
  PttControl ptt(rig.Config());
  ASSERT_EQ(ptt.Connect(), "");
  RadioProbe radio(rig);
  radio.checkEachPlay = false;
  PttCardSink sink(ptt, radio);
  sink.Start(15385);
  sink.Play(std::span(kSecond).first(1000));
  // From here on, Play must not query the daemon; checkEachPlay was cleared for this.
  rig.Kill();
  int code = 0;
  std::string message;
  try {
    // Up to three seconds of bytes. If nothing throws, code stays 0 and the check below fails.
    for (int second = 0; second < 3; ++second) sink.Play(kSecond);
  } catch (const ProgramExit& exit) {
    code = exit.code;
    message = exit.message;
  }
  EXPECT_EQ(code, kExitTransmitter);
  EXPECT_NE(message.find("stopped playing"), std::string::npos) << message;
  EXPECT_EQ(radio.stops, 1);
  // Counted now so that bytes played after Finish can be shown never to reach the radio.
  size_t heard = radio.played;
  sink.Finish();
  sink.Play(kSecond);  // the card's last bytes at shutdown: never to the radio, never thrown
  sink.Stop();
  EXPECT_EQ(radio.played, heard);
}

TEST(PttCardSinkTest, TargetsNameHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
  };
  // A missing host gives localhost and a missing port gives 4532. A bracketed IPv6 address can
  // carry a port, while an unbracketed one is taken whole as the host.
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
