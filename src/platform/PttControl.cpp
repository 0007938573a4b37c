/*
 * Parses the --ptt target, then drives rigctld through Hamlib's network backend. Connect first
 * probes the address with a bounded non-blocking connect before letting Hamlib open, and retries
 * when the handshake fails with an I/O error. KeyOn sets PTT and reads it back; KeyOff reopens the
 * connection when a release fails. keyed_ records a key not yet released, so the destructor can
 * release it.
 */
#include "platform/PttControl.h"

#include <hamlib/rig.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace emesig {

namespace {

// Hamlib connects with a blocking connect(); a host that drops packets would hold it
// for minutes. A bounded probe first tells a dead daemon from a live one in time.
std::string ProbeReachable(const PttConfig& config) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(config.port);
  if (int error = getaddrinfo(config.host.c_str(), service.c_str(), &hints, &found); error != 0) {
    return std::string("cannot resolve ") + config.host + ": " + gai_strerror(error);
  }
  std::string trouble = "no answer";
  // Each resolved address is tried in turn. The first that connects ends the probe with "".
  // Otherwise the last failing address's error is returned, or "no answer" if no socket could be
  // made.
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int fd =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    int result = connect(fd, address->ai_addr, address->ai_addrlen);
    // A non-blocking connect reports EINPROGRESS. If the socket becomes writable within
    // connectTimeoutMs, the handshake finished, and SO_ERROR tells whether it succeeded.
    if (result != 0 && errno == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      result = poll(&waiting, 1, config.connectTimeoutMs);
      if (result == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
        errno = error;
      } else {
        // A poll result of 0 is a timeout, reported as ETIMEDOUT; a negative result keeps poll's
        // own errno.
        errno = result == 0 ? ETIMEDOUT : errno;
        result = -1;
      }
    }
    // Saved before close(), which may change errno.
    int saved = errno;
    close(fd);
    if (result == 0) {
      freeaddrinfo(found);
      return {};
    }
    trouble = std::strerror(saved);
  }
  freeaddrinfo(found);
  return trouble;
}

// Hamlib's messages end in a newline; the operator gets one line.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool SetConf(RIG* rig, const char* name, const std::string& value) {
  token_t token = rig_token_lookup(rig, name);
  // An unknown setting name counts as failure, just like a rejected value.
  return token != RIG_CONF_END && rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

}  // namespace

PttConfig ParsePttTarget(const std::string& text) {
  const std::string kind = "rigctld";
  const std::string usage = "--ptt takes rigctld[:HOST[:PORT]], not '" + text + "'";
  // The text must start with "rigctld" followed by nothing or a colon, so "rigctldx" is refused.
  if (text.compare(0, kind.size(), kind) != 0 || (text.size() > kind.size() && text[kind.size()] != ':')) {
    throw std::invalid_argument(usage);
  }
  PttConfig config;
  if (text.size() == kind.size()) return config;
  // "rigctld:" with nothing after the colon is refused.
  if (text.size() == kind.size() + 1) throw std::invalid_argument(usage);
  std::string rest = text.substr(kind.size() + 1), host = rest, port;
  // E.g. "[::1]:4533" gives host "::1" and port "4533"; "[::1]" alone keeps the default port.
  if (rest.front() == '[') {  // [IPv6]:PORT
    size_t close = rest.find(']');
    if (close == std::string::npos) throw std::invalid_argument(usage);
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw std::invalid_argument(usage);
      port = rest.substr(close + 2);
      if (port.empty()) throw std::invalid_argument(usage);
    }
  } else if (size_t colon = rest.find(':');
             colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos) {
    // Reached only with exactly one colon, as in "radio:4600". A rest with several colons stays
    // whole as the host.
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) throw std::invalid_argument(usage);
  }
  // An empty host, as in "rigctld::4600", keeps localhost.
  if (!host.empty()) config.host = host;
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Refuses trailing characters such as "45x", as well as 0 and values over 65535.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      throw std::invalid_argument("--ptt: the port '" + port + "' is not a number from 1 to 65535");
    }
    config.port = static_cast<uint16_t>(value);
  }
  return config;
}

PttControl::PttControl(PttConfig config) : config_(std::move(config)) {}

PttControl::~PttControl() {
  if (keyed_) KeyOff();
  CloseRig();
}

std::string PttControl::Where() const {
  return "rigctld at " + config_.host + ":" + std::to_string(config_.port);
}

// A daemon busy with another client's goodbye can fail one handshake: try a few times.
std::string PttControl::Connect() {
  std::string trouble = Open();
  // Only a handshake that failed with RIG_EIO is retried, twice more after 100 ms pauses. A failed
  // probe or any other error returns at once.
  for (int attempt = 0; attempt < 2 && openError_ == -RIG_EIO; ++attempt) {
    usleep(100'000);
    trouble = Open();
  }
  return trouble;
}

std::string PttControl::Open() {
  // Open always starts from a closed rig, so calling it again reconnects.
  CloseRig();
  openError_ = RIG_OK;
  // A daemon gone mid-run must give an error on the next write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  rig_set_debug(RIG_DEBUG_NONE);
  if (std::string trouble = ProbeReachable(config_); !trouble.empty()) return trouble;

  rig_ = rig_init(RIG_MODEL_NETRIGCTL);
  if (rig_ == nullptr) return "the network rig backend is missing from Hamlib";
  std::string path = config_.host + ":" + std::to_string(config_.port);
  // A host containing a colon is bracketed, as in "[::1]:4532", so the port stays separate.
  if (config_.host.find(':') != std::string::npos)
    path = "[" + config_.host + "]:" + std::to_string(config_.port);
  bool configured = SetConf(rig_, "rig_pathname", path) &&
                    SetConf(rig_, "timeout", std::to_string(config_.replyTimeoutMs)) &&
                    SetConf(rig_, "retry", "0");
  if (!configured) {
    CloseRig();
    return "Hamlib refused the connection settings";
  }
  // Every read goes to the rig: a stale cached PTT would hide a lost connection.
  rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
  if (int error = rig_open(rig_); error != RIG_OK) {
    openError_ = error;
    // A failed open leaves rig_ null, so SetPtt and ReadPtt then report "not connected".
    rig_cleanup(rig_);
    rig_ = nullptr;
    return Trimmed(rigerror2(error));
  }
  return {};
}

void PttControl::CloseRig() {
  if (rig_ == nullptr) return;
  rig_close(rig_);
  rig_cleanup(rig_);
  rig_ = nullptr;
}

std::string PttControl::SetPtt(bool on) {
  if (rig_ == nullptr) return "not connected";
  int error = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  return error == RIG_OK ? std::string() : Trimmed(rigerror2(error));
}

std::string PttControl::KeyOn() {
  if (std::string trouble = SetPtt(true); !trouble.empty()) return trouble;
  keyed_ = true;  // from here on it must be released, whatever the read-back says
  return CheckKeyed();
}

// A signal arriving mid-command fails it, and a daemon may have dropped the connection:
// releasing is worth a few fresh connections.
std::string PttControl::KeyOff() {
  std::string trouble = SetPtt(false);
  // Each failure reopens the connection and, if that works, sends the release again, for up to
  // four attempts in all. If a reopen fails, its reason is what is returned.
  for (int attempt = 0; attempt < 3 && !trouble.empty(); ++attempt) {
    std::string reopened = Open();
    trouble = reopened.empty() ? SetPtt(false) : reopened;
  }
  // keyed_ stays true when every attempt fails, so the destructor tries again.
  if (trouble.empty()) keyed_ = false;
  return trouble;
}

std::string PttControl::ReadPtt(bool& keyed) {
  if (rig_ == nullptr) return "not connected";
  ptt_t ptt = RIG_PTT_OFF;
  int error = rig_get_ptt(rig_, RIG_VFO_CURR, &ptt);
  if (error != RIG_OK) return Trimmed(rigerror2(error));
  // Any state other than RIG_PTT_OFF counts as keyed.
  keyed = ptt != RIG_PTT_OFF;
  return {};
}

std::string PttControl::CheckKeyed() {
  bool keyed = false;
  if (std::string trouble = ReadPtt(keyed); !trouble.empty()) return trouble;
  return keyed ? "" : "the rig reports PTT off";
}

}  // namespace emesig
