#include "platform/host/PttKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/HostSignals.h"
#include "common/SteadyClock.h"
#include "platform/host/PttKeeperProcess.h"
#include "platform/host/RigctldLink.h"

namespace emesig {

namespace {

// The first connection, a PTT read and a command with its read-back, each bounded.
int FirstWordWaitMs(const PttConfig& config) {
  return 2 * config.connectTimeoutMs + 3 * config.replyTimeoutMs;
}

// The keeper's own process: out of the terminal's process group (Ctrl+C, Ctrl+Z and a
// hang-up are the run's to handle) and holding none of the run's files, so a pipe the
// run writes into ends when the run does.
[[noreturn]] void BecomeKeeper(int fd, const PttConfig& config) {
  setsid();
  close_range(3, static_cast<unsigned>(fd) - 1, 0);
  close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
  int null = open("/dev/null", O_RDWR);
  for (int standard = 0; standard <= 2; ++standard) dup2(null, standard);
  if (null > 2 && null != fd) close(null);
  RunPttKeeper(fd, config);
}

}  // namespace

PttKeeper::PttKeeper(const PttConfig& config) : config_(config) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error(std::string("cannot start the PTT keeper: ") + std::strerror(errno));
  }
  pid_ = fork();
  if (pid_ < 0) {
    int error = errno;
    close(pair[0]);
    close(pair[1]);
    throw std::runtime_error(std::string("cannot start the PTT keeper: ") + std::strerror(error));
  }
  if (pid_ == 0) {
    close(pair[0]);
    BecomeKeeper(pair[1], config_);
  }
  close(pair[1]);
  fd_ = pair[0];
}

PttKeeper::~PttKeeper() {
  // The keeper sees its socket close and releases PTT itself if it is still keyed.
  if (fd_ >= 0) close(fd_);
  // Reaped when it is done at once; one still trying to release is left to finish.
  for (int attempt = 0; attempt < 20 && pid_ > 0; ++attempt) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PttKeeper::TakePacket(const std::string& packet, std::string& reply) {
  size_t space = packet.find(' ');
  std::string word = packet.substr(0, space);
  std::string text = space == std::string::npos ? std::string() : packet.substr(space + 1);
  if (word == "trouble" || word == "released" || word == "limit") {
    events_.push_back({word != "trouble", word == "limit", text});
    // A release the keeper made is confirmed; after trouble PTT still has to be released.
    if (word != "trouble") keyed_ = false;
    return false;
  }
  reply = word == "ok" || word == "ready" ? std::string() : (text.empty() ? packet : text);
  return true;
}

std::string PttKeeper::AwaitReply(int waitMs, std::string& reply) {
  interrupted_ = false;
  int64_t deadline = SteadyMs() + waitMs;
  for (;;) {
    if (keeperGone_) return "the PTT keeper has ended";
    char buffer[512];
    ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      if (TakePacket(std::string(buffer, static_cast<size_t>(got)), reply)) return {};
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      keeperGone_ = true;
      continue;
    }
    int64_t left = deadline - SteadyMs();
    if (left <= 0) return "no answer within " + std::to_string(waitMs) + " ms";
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left)) < 0 && errno == EINTR && HostSignals::Pending() != 0) {
      interrupted_ = true;
      return "interrupted by a signal";
    }
  }
}

std::string PttKeeper::Ask(const char* command, int waitMs) {
  if (!keeperGone_ && send(fd_, command, std::strlen(command), MSG_NOSIGNAL) < 0) keeperGone_ = true;
  std::string reply;
  if (std::string trouble = AwaitReply(waitMs, reply); !trouble.empty()) return trouble;
  return reply;
}

std::string PttKeeper::Ready() {
  std::string reply;
  if (std::string trouble = AwaitReply(FirstWordWaitMs(config_), reply); !trouble.empty()) return trouble;
  return reply;
}

std::string PttKeeper::KeyOn() {
  keyed_ = true;  // from the moment it is asked for, PTT must be released
  return Ask("on", FirstWordWaitMs(config_));
}

std::string PttKeeper::KeyOff(int waitMs) {
  std::string trouble = Ask("off", waitMs);
  // A keeper that is gone cannot release: the run tries itself, once.
  if (keeperGone_) trouble = ReleaseDirectly();
  if (trouble.empty()) keyed_ = false;
  return trouble;
}

std::string PttKeeper::ReleaseDirectly() {
  RigctldLink rig(config_);
  std::string trouble = rig.SetPttAndConfirm(false);
  return trouble.empty() ? std::string()
                         : "the PTT keeper has ended, and releasing directly failed: " + trouble;
}

void PttKeeper::Beat() {
  if (keeperGone_) return;
  if (send(fd_, "beat", 4, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) keeperGone_ = true;
}

std::optional<PttEvent> PttKeeper::TakeEvent() {
  char buffer[512];
  while (!keeperGone_) {
    ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      std::string lateReply;  // an answer whose wait had given up: nobody takes it now
      TakePacket(std::string(buffer, static_cast<size_t>(got)), lateReply);
    } else {
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        keeperGone_ = true;
        if (keyed_) events_.push_back({false, false, "the PTT keeper has ended"});
      }
      break;
    }
  }
  if (events_.empty()) return std::nullopt;
  PttEvent event = events_.front();
  events_.pop_front();
  return event;
}

}  // namespace emesig
