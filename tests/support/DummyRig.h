#pragma once
// Hamlib's dummy rig behind its network daemon, for the tests of what talks to
// rigctld: PTT and the rig's frequencies.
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
#include <string>
#include <thread>
#include <vector>

#include "platform/host/RigctldLink.h"

extern char** environ;

namespace emesig {

using namespace std::chrono_literals;

inline uint16_t FreePort() {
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

// True once check holds, looked at every 10 ms for at most limit.
inline bool Within(std::chrono::milliseconds limit, const std::function<bool()>& check) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Hamlib's dummy rig behind its network daemon, for as long as this object lives.
class DummyRig {
 public:
  DummyRig() : port_(FreePort()) {
    std::string portText = std::to_string(port_);
    std::vector<const char*> argv = {"rigctld", "-m", "1", "-P", "RIG", "-t", portText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnp(&pid_, "rigctld", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(Within(5s, [this] { return Reads(false); })) << "the dummy rig never answered";
  }
  ~DummyRig() {
    Thaw();
    Kill();
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  void Freeze() { kill(pid_, SIGSTOP); }
  void Thaw() { kill(pid_, SIGCONT); }
  PttConfig Config() const {
    PttConfig config;
    config.port = port_;
    return config;
  }
  // PTT as another client of the daemon reads it is keyed. On a loaded host the daemon
  // may take longer than a reply's bound to answer this reader: a reading that fails is
  // taken again, so a lost reading is never mistaken for the other state.
  bool Reads(bool keyed) const {
    constexpr int kReadingAttempts = 3;
    for (int attempt = 0; attempt < kReadingAttempts; ++attempt) {
      RigctldLink reader(Config());
      bool now = !keyed;
      if (reader.Connect().empty() && reader.ReadPtt(now).empty()) return now == keyed;
    }
    return false;
  }
  bool Keyed() const { return Reads(true); }
  // Released within the second the keeper is given to notice and act.
  bool ReleasedSoon() const {
    return Within(1s, [this] { return Reads(false); });
  }

 private:
  uint16_t port_;
  pid_t pid_ = 0;
};

}  // namespace emesig
