/*
 * Keeps one TCP connection to rigctld and runs one command and its one-line reply at a time over
 * it. The connect, each send and each receive are bounded by deadlines taken from the config.
 * Connect resolves the host and tries its addresses in turn. Transact wraps TransactOnce and sends
 * a command again only when it lost a connection that had not yet answered. Fail closes the socket
 * and drops buffered input; Drop also marks the loss as a close or reset, which is the only case
 * Transact retries. The PTT calls build on Transact and check the reply's text.
 */
#include "platform/host/RigctldLink.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/SteadyClock.h"

namespace emesig {

namespace {

// Hamlib's rigctld resets 1 or 2 in 100 back-to-back new clients, when another client
// left a moment before, and none 20 ms apart (measured against its dummy rig); more
// under load.
constexpr int kFreshConnectionAttempts = 3;
constexpr auto kPauseBeforeReconnecting = std::chrono::milliseconds(50);

// Waits for events on fd until deadlineMs; a signal only shortens a wait, never ends it.
bool WaitFor(int fd, short events, int64_t deadlineMs) {
  // What is left is worked out again before each poll, so restarting after EINTR never stretches
  // the total past the deadline.
  for (;;) {
    int64_t left = deadlineMs - SteadyMs();
    if (left <= 0) return false;
    pollfd waiting{fd, events, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A non-blocking connect, bounded in time; the socket or -1 with the reason.
int ConnectBounded(const addrinfo& address, int timeoutMs, std::string& trouble) {
  int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    trouble = std::strerror(errno);
    return -1;
  }
  // A connect may finish at once; otherwise EINPROGRESS means it goes on in the background, and
  // writability marks its end.
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, SteadyMs() + timeoutMs)) {
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR says whether it succeeded.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return fd;
    trouble = std::strerror(error);
  } else {
    trouble =
        errno == EINPROGRESS ? "no answer within " + std::to_string(timeoutMs) + " ms" : std::strerror(errno);
  }
  close(fd);
  return -1;
}

}  // namespace

std::string RigctldLink::Connect() {
  Close();
  dropped_ = false;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(config_.port);
  if (int error = getaddrinfo(config_.host.c_str(), service.c_str(), &hints, &found); error != 0) {
    return std::string("cannot resolve ") + config_.host + ": " + gai_strerror(error);
  }
  std::string trouble = "no address";
  // Stops at the first address that connects; trouble keeps the reason from the last address
  // tried.
  for (addrinfo* address = found; address != nullptr && fd_ < 0; address = address->ai_next) {
    fd_ = ConnectBounded(*address, config_.connectTimeoutMs, trouble);
  }
  freeaddrinfo(found);
  return fd_ >= 0 ? std::string() : trouble;
}

void RigctldLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // answered_ false makes the next connection fresh, so its first lost command may be sent again.
  received_.clear();
  answered_ = false;
}

std::string RigctldLink::Fail(const std::string& reason) {
  Close();
  return reason;
}

std::string RigctldLink::Drop(const std::string& reason) {
  Fail(reason);
  dropped_ = true;
  return reason;
}

std::string RigctldLink::Transact(const std::string& command, std::string& reply) {
  for (int attempt = 1;; ++attempt) {
    // Read before the attempt, because a success sets answered_.
    const bool fresh = !answered_;
    std::string trouble = TransactOnce(command, reply);
    if (trouble.empty()) {
      answered_ = true;
      return trouble;
    }
    // Retries only a drop, never a timeout or a refusal, and only on a connection that had not
    // answered, up to kFreshConnectionAttempts sends in all: with 3, a third drop returns its
    // reason.
    if (!dropped_ || !fresh || attempt == kFreshConnectionAttempts) return trouble;
    std::this_thread::sleep_for(kPauseBeforeReconnecting);
    // If reconnecting fails, the command's own reason is returned, not the connect's.
    if (!Connect().empty()) return trouble;
  }
}

std::string RigctldLink::TransactOnce(const std::string& command, std::string& reply) {
  // Cleared so that only a loss in this attempt counts for Transact.
  dropped_ = false;
  if (fd_ < 0) return "not connected";
  // One deadline covers both sending the command and waiting for its reply.
  int64_t deadline = SteadyMs() + config_.replyTimeoutMs;
  std::string line = command + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL makes a send on a closed socket fail with EPIPE instead of raising SIGPIPE.
    ssize_t wrote = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      return Drop(std::string("lost the connection (") + std::strerror(errno) + ")");
    } else if (!WaitFor(fd_, POLLOUT, deadline)) {
      return Fail("no answer within " + std::to_string(config_.replyTimeoutMs) + " ms");
    }
  }
  for (;;) {
    // The reply is the text before the newline, without it; bytes after it stay buffered.
    if (size_t end = received_.find('\n'); end != std::string::npos) {
      reply = received_.substr(0, end);
      received_.erase(0, end + 1);
      return {};
    }
    char buffer[256];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      received_.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return Drop("the daemon closed the connection");
    } else if (errno != EAGAIN && errno != EINTR) {
      return Drop(std::string("lost the connection (") + std::strerror(errno) + ")");
    } else if (!WaitFor(fd_, POLLIN, deadline)) {
      return Fail("no answer within " + std::to_string(config_.replyTimeoutMs) + " ms");
    }
  }
}

std::string RigctldLink::SetPtt(bool on) {
  std::string reply;
  if (std::string trouble = Transact(on ? "T 1" : "T 0", reply); !trouble.empty()) return trouble;
  if (reply == "RPRT 0") return {};
  return "the rig refused (" + reply + ")";
}

std::string RigctldLink::ReadPtt(bool& keyed) {
  std::string reply;
  if (std::string trouble = Transact("t", reply); !trouble.empty()) return trouble;
  // A PTT is 0 when off; other numbers are the kinds of on (mic, data).
  if (reply.empty() || reply.find_first_not_of("0123456789") != std::string::npos) {
    return Fail("the rig cannot read PTT (" + reply + ")");
  }
  keyed = reply != "0";
  return {};
}

std::string RigctldLink::SetPttAndConfirm(bool on) {
  // Connects only when no socket is open; a failed connect skips every later step.
  std::string trouble = Connected() ? std::string() : Connect();
  if (trouble.empty()) trouble = SetPtt(on);
  bool keyed = !on;
  if (trouble.empty()) trouble = ReadPtt(keyed);
  if (trouble.empty() && keyed != on)
    trouble = on ? "the rig reports PTT off" : "the rig still reports PTT on";
  return trouble;
}

}  // namespace emesig
