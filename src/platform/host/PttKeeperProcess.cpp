#include "platform/host/PttKeeperProcess.h"

#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "common/SteadyClock.h"
#include "platform/host/PttKeeper.h"
#include "platform/host/RigctldLink.h"

namespace emesig {

namespace {

std::atomic<bool> gTerminated{false};
extern "C" void OnTerminate(int) { gTerminated.store(true); }

// Signals meant for the run (the terminal's, a hang-up) are not the keeper's: it ends
// when the run's socket closes. SIGTERM addressed to it ends it, PTT released first.
void TakeSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int signal :
       {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaction(signal, &ignore, nullptr);
  }
  struct sigaction terminate = {};
  terminate.sa_handler = OnTerminate;  // no SA_RESTART: the wait it cuts short looks again
  sigaction(SIGTERM, &terminate, nullptr);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
}

class Keeper {
 public:
  Keeper(int fd, const PttConfig& config) : fd_(fd), config_(config), rig_(config) {}

  [[noreturn]] void Run() {
    std::string trouble = rig_.Connect();
    bool keyed = false;
    if (trouble.empty()) trouble = rig_.ReadPtt(keyed);
    Send(trouble.empty() ? "ready" : "fail " + trouble);
    for (;;) {
      if (gTerminated.load()) runGone_ = true;
      if (runGone_ && wanted_) {
        wanted_ = false;  // nobody is left to want it: release at once
        nextReleaseMs_ = SteadyMs();
      }
      if (runGone_ && !asserted_) _exit(0);
      Wait();
      if (!runGone_) TakeMessages();
      Watch();
    }
  }

 private:
  void Send(const std::string& packet) {
    if (!runGone_ && send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN) {
      runGone_ = true;
    }
  }

  // Until the run says something or the next thing to watch is due.
  void Wait() {
    int64_t due = -1;
    if (asserted_ && wanted_) {
      due = std::min({lastBeatMs_ + kPttBeatLossMs, nextReadBackMs_, LimitMs()});
    } else if (asserted_) {
      due = nextReleaseMs_;
    }
    int timeout = due < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, due - SteadyMs()));
    if (runGone_) {
      if (timeout > 0) poll(nullptr, 0, timeout);
      return;
    }
    pollfd waiting{fd_, POLLIN, 0};
    poll(&waiting, 1, timeout);
  }

  void TakeMessages() {
    char buffer[64];
    for (;;) {
      ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        runGone_ = true;
        return;
      }
      if (got < 0) return;
      std::string message(buffer, static_cast<size_t>(got));
      if (message == "beat") {
        lastBeatMs_ = SteadyMs();
      } else if (message == "on") {
        KeyOn();
      } else if (message == "off") {
        wanted_ = false;
        std::string trouble = Release();
        Send(trouble.empty() ? "ok" : "error " + trouble);
      }
    }
  }

  void KeyOn() {
    wanted_ = true;
    asserted_ = true;  // whatever the answer, from here PTT may be on
    if (std::string trouble = rig_.SetPttAndConfirm(true); !trouble.empty()) {
      wanted_ = false;
      nextReleaseMs_ = SteadyMs();
      Send("error " + trouble);
      return;
    }
    int64_t now = SteadyMs();
    keyedSinceMs_ = now;
    lastBeatMs_ = now;
    nextReadBackMs_ = now + kPttReadBackIntervalMs;
    Send("ok");
  }

  // One try: PTT off, read back. Until it succeeds it is tried again every retry.
  std::string Release() {
    if (keyedSinceMs_ >= 0) keyedBeforeMs_ += SteadyMs() - keyedSinceMs_;
    keyedSinceMs_ = -1;
    std::string trouble = rig_.SetPttAndConfirm(false);
    if (trouble.empty()) {
      asserted_ = false;
      giveUpAtMs_ = -1;
    } else {
      nextReleaseMs_ = SteadyMs() + kPttReleaseRetryMs;
      rig_.Close();  // the next try starts from a fresh connection
    }
    return trouble;
  }

  // The keyed time allowed runs out here (never, without a limit).
  int64_t LimitMs() const {
    if (config_.txLimitSeconds <= 0 || keyedSinceMs_ < 0) return INT64_MAX;
    return keyedSinceMs_ + int64_t{config_.txLimitSeconds} * 1000 + kPttTxLimitGraceMs - keyedBeforeMs_;
  }

  // Releases on the keeper's own account and tells the run why.
  void ReleaseBecause(const std::string& word, const std::string& why) {
    wanted_ = false;
    std::string trouble = Release();
    Send(trouble.empty() ? word + " " + why
                         : "trouble PTT could not be released " + why + " (" + trouble + ")");
  }

  void Watch() {
    if (!asserted_) return;
    int64_t now = SteadyMs();
    if (!wanted_) {
      if (runGone_ && giveUpAtMs_ < 0) giveUpAtMs_ = now + kPttKeeperGiveUpMs;
      if (now >= nextReleaseMs_) Release();
      if (asserted_ && runGone_ && now >= giveUpAtMs_) {
        syslog(LOG_CRIT, "emesig's PTT keeper: gave up releasing PTT through %s: it may still be keyed",
               PttWhere(config_).c_str());
        _exit(1);
      }
      return;
    }
    if (now >= lastBeatMs_ + kPttBeatLossMs) {
      ReleaseBecause("released",
                     "after " + std::to_string(now - lastBeatMs_) + " ms without a heartbeat from the run");
    } else if (now >= LimitMs()) {
      ReleaseBecause("limit",
                     "at the transmit time limit of " + std::to_string(config_.txLimitSeconds) + " s");
    } else if (now >= nextReadBackMs_) {
      nextReadBackMs_ = now + kPttReadBackIntervalMs;
      bool keyed = false;
      std::string trouble = rig_.ReadPtt(keyed);
      if (!trouble.empty()) {
        wanted_ = false;
        nextReleaseMs_ = SteadyMs();
        Send("trouble lost the connection (" + trouble + ")");
      } else if (!keyed) {
        wanted_ = false;
        nextReleaseMs_ = SteadyMs();
        Send("trouble the rig reports PTT off");
      }
    }
  }

  int fd_;
  PttConfig config_;
  RigctldLink rig_;
  bool runGone_ = false;
  bool wanted_ = false;    // the run wants PTT on
  bool asserted_ = false;  // PTT may be on: not yet read back as released
  int64_t lastBeatMs_ = 0;
  int64_t nextReadBackMs_ = 0;
  int64_t nextReleaseMs_ = 0;
  int64_t keyedSinceMs_ = -1;
  int64_t keyedBeforeMs_ = 0;  // keyed time of earlier keyings in this run
  int64_t giveUpAtMs_ = -1;
};

}  // namespace

void RunPttKeeper(int fd, const PttConfig& config) {
  TakeSignals();
  Keeper(fd, config).Run();
}

}  // namespace emesig
