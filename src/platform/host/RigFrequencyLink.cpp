/*
 * Sets and reads the rig's two dials over one rigctld connection, mapping each dial to the main
 * VFO's "F"/"f" commands or, with split, to "I"/"i". Every call goes through Ask, which first runs
 * Ready. Ready reconnects a lost link and turns split on once per connection, so each new
 * connection has split asked for again before its first frequency command. SetAndConfirm chains
 * Set and Read, and each step returns the first reason it meets.
 */
#include "platform/host/RigFrequencyLink.h"

#include <charconv>

namespace emesig {

std::string RigFrequencyLink::Ready() {
  if (!link_.Connected()) {
    // Forgetting split here makes the lines below send "S 1 VFOB" again on the new connection.
    splitOn_ = false;
    if (std::string trouble = link_.Connect(); !trouble.empty()) return trouble;
  }
  if (!split_ || splitOn_) return {};
  std::string reply;
  if (std::string trouble = link_.Ask("S 1 VFOB", reply); !trouble.empty()) return trouble;
  if (reply != "RPRT 0") return "the rig refused split (" + reply + ")";
  splitOn_ = true;
  return {};
}

std::string RigFrequencyLink::Ask(const std::string& command, std::string& reply) {
  std::string trouble = Ready();
  if (trouble.empty()) trouble = link_.Ask(command, reply);
  return trouble;
}

std::string RigFrequencyLink::Set(RigDial dial, int64_t hz) {
  std::string reply;
  std::string command = (Split(dial) ? "I " : "F ") + std::to_string(hz);
  if (std::string trouble = Ask(command, reply); !trouble.empty()) return trouble;
  if (reply == "RPRT 0") return {};
  return "the rig refused " + std::to_string(hz) + " Hz (" + reply + ")";
}

std::string RigFrequencyLink::Read(RigDial dial, int64_t& hz) {
  std::string reply;
  if (std::string trouble = Ask(Split(dial) ? "i" : "f", reply); !trouble.empty()) return trouble;
  // Hamlib answers in whole Hz; some backends add ".000000".
  double value = 0;
  auto [end, error] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
  if (error != std::errc() || end != reply.data() + reply.size() || !(value > 0)) {
    // Closing also discards any unread input; the next call reconnects.
    link_.Close();
    return "the rig cannot read its frequency (" + reply + ")";
  }
  // Rounds to the nearest Hz: a reply of "144000000.000000" gives 144000000. The test above has
  // already turned away zero, negatives and NaN.
  hz = static_cast<int64_t>(value + 0.5);
  return {};
}

std::string RigFrequencyLink::SetAndConfirm(RigDial dial, int64_t hz) {
  if (std::string trouble = Set(dial, hz); !trouble.empty()) return trouble;
  int64_t now = 0;
  if (std::string trouble = Read(dial, now); !trouble.empty()) return trouble;
  // Any difference fails, even one of 1 Hz.
  if (now != hz) return "the rig reports " + std::to_string(now) + " Hz, not " + std::to_string(hz);
  return {};
}

}  // namespace emesig
