#pragma once
// The PC's keyboard buffer, fed by a terminal, a key script, or both.
#include <cstdint>
#include <deque>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/KeyCodes.h"

namespace emesig {

struct ScriptedKey {
  int64_t atNs = 0;  // bus time since the program started
  KeyCodes codes;
};

// Parses "T" or "T:KEY" items separated by commas, T in seconds, non-decreasing.
// Throws std::invalid_argument with a one-line reason.
std::vector<ScriptedKey> ParseKeyScript(std::string_view text);

class Keyboard {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  void Schedule(std::vector<ScriptedKey> script) { script_ = std::move(script); next_ = 0; }
  void Press(const KeyCodes& codes) { buffer_.insert(buffer_.end(), codes.begin(), codes.end()); }
  // Moves every scripted key that is due at nowNs into the buffer.
  void Poll(int64_t nowNs);

  bool Waiting() const { return !buffer_.empty(); }
  uint8_t Take();

  int64_t NextScriptedNs() const { return ScriptDone() ? kNever : script_[next_].atNs; }
  bool ScriptDone() const { return next_ >= script_.size(); }
  int64_t LastScriptedNs() const { return script_.empty() ? 0 : script_.back().atNs; }

 private:
  std::deque<uint8_t> buffer_;
  std::vector<ScriptedKey> script_;
  size_t next_ = 0;
};

}  // namespace emesig
