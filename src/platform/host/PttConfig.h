#pragma once
// Where the transmitter's push-to-talk is keyed (Hamlib's rigctld) and how it is
// sequenced around the sound.
#include <cstdint>
#include <string>

namespace emesig {

// Station sequencers' usual time-out timer: ten minutes of transmission.
inline constexpr int kDefaultTxLimitSeconds = 600;
// Relays and preamplifier switching settle in 20-100 ms after PTT goes on.
inline constexpr int kDefaultPttDelayMs = 50;
inline constexpr int kLongestPttDelayMs = 1000;

struct PttConfig {
  std::string host = "localhost";
  uint16_t port = 4532;
  // Each wait on the daemon: a connection, and each command's answer. A daemon that
  // takes longer is taken for frozen and the connection is made anew.
  int connectTimeoutMs = 1000;
  int replyTimeoutMs = 1000;
  // Keyed time in all, after which PTT is released and the run ends; 0 for no limit.
  int txLimitSeconds = kDefaultTxLimitSeconds;
  // From PTT keyed (and read back) to the first sound the transmitter is given.
  int delayMs = kDefaultPttDelayMs;
};

// Parses "rigctld[:HOST[:PORT]]"; throws std::invalid_argument with the reason.
PttConfig ParsePttTarget(const std::string& text);

// "rigctld at HOST:PORT", for messages.
std::string PttWhere(const PttConfig& config);

}  // namespace emesig
