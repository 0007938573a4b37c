#pragma once
// The PC's keyboard buffer, fed by a terminal, a key script, or both.
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/pc/Device.h"
#include "platform/pc/KeyCodes.h"

namespace emesig {

struct ScriptedKey {
  int64_t atNs = 0;  // bus time since the program started
  KeyCodes codes;
};

// Parses "T" or "T:KEY" items separated by commas, T in seconds, non-decreasing.
// Throws std::invalid_argument with a one-line reason.
std::vector<ScriptedKey> ParseKeyScript(std::string_view text);

// A scripted key is a bus event like a device's: the bus presses it when it is due.
class Keyboard final : public EventSource {
 public:
  // A new script changes the keyboard's next event: the bus must be told (Reschedule).
  void Schedule(std::vector<ScriptedKey> script) {
    script_ = std::move(script);
    next_ = 0;
  }
  void Press(const KeyCodes& codes) { buffer_.insert(buffer_.end(), codes.begin(), codes.end()); }
  // Moves every scripted key that is due at nowNs into the buffer.
  void Advance(int64_t nowNs) override;
  int64_t NextEventNs() const override { return ScriptDone() ? kNeverNs : script_[next_].atNs; }

  bool Waiting() const { return !buffer_.empty(); }
  uint8_t Take();

  bool ScriptDone() const { return next_ >= script_.size(); }
  int64_t LastScriptedNs() const { return script_.empty() ? 0 : script_.back().atNs; }

 private:
  std::deque<uint8_t> buffer_;
  std::vector<ScriptedKey> script_;
  size_t next_ = 0;
};

}  // namespace emesig
