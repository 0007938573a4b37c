/*
 * Turns the --ptt text into a PttConfig, keeping the default host and port for parts it omits, and
 * formats a config's target for messages.
 */
#include "platform/host/PttConfig.h"

#include <charconv>
#include <stdexcept>

namespace emesig {

PttConfig ParsePttTarget(const std::string& text) {
  const std::string kind = "rigctld";
  const std::string usage = "--ptt takes rigctld[:HOST[:PORT]], not '" + text + "'";
  // The text must be exactly the kind or the kind followed by ':', so 'rigctldx' is refused.
  if (text.compare(0, kind.size(), kind) != 0 || (text.size() > kind.size() && text[kind.size()] != ':')) {
    throw std::invalid_argument(usage);
  }
  PttConfig config;
  if (text.size() == kind.size()) return config;
  if (text.size() == kind.size() + 1) throw std::invalid_argument(usage);
  std::string rest = text.substr(kind.size() + 1), host = rest, port;
  // Brackets let an IPv6 host keep its colons: '[::1]:4533' gives host '::1' and port '4533',
  // while '[::1]' keeps the default port.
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
    // Only a single colon splits host and port; an unbracketed text with several colons, such as
    // '::1', is taken whole as the host.
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) throw std::invalid_argument(usage);
  }
  // An empty host, as in 'rigctld::4533', keeps localhost.
  if (!host.empty()) config.host = host;
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // '80x', '0' and '70000' are refused.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      throw std::invalid_argument("--ptt: the port '" + port + "' is not a number from 1 to 65535");
    }
    config.port = static_cast<uint16_t>(value);
  }
  return config;
}

std::string PttWhere(const PttConfig& config) {
  return "rigctld at " + config.host + ":" + std::to_string(config.port);
}

}  // namespace emesig
