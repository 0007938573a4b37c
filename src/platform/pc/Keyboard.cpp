/*
 * Parses a comma-separated key script into timed presses. As a bus event source, the keyboard
 * moves each scripted key into its byte buffer once bus time reaches the key's time. Take hands
 * out the buffered bytes in the order they were pressed.
 */
#include "platform/pc/Keyboard.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace emesig {

namespace {

// The whole text must be a finite number of at least 0. For example, "1.5" gives 1,500,000,000 ns,
// while "", "-1" and "2s" throw.
int64_t ParseSeconds(std::string_view text) {
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0) {
    throw std::invalid_argument("key time '" + std::string(text) + "' is not a number of seconds from 0");
  }
  // Some 31 years: far beyond any run, and far inside the nanosecond clock.
  if (seconds > 1e9) {
    throw std::invalid_argument("key time '" + std::string(text) + "' is past the last one taken, 1e9 s");
  }
  return std::llround(seconds * 1e9);
}

}  // namespace

std::vector<ScriptedKey> ParseKeyScript(std::string_view text) {
  std::vector<ScriptedKey> script;
  // The script.empty() test lets an empty text go through once, so it throws as an empty item
  // instead of giving an empty script.
  while (!text.empty() || script.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) throw std::invalid_argument("empty item in key script");

    size_t colon = item.find(':');
    ScriptedKey key;
    key.atNs = ParseSeconds(item.substr(0, colon));
    // An item with no key presses space. For example, "2" is space at 2 s, and "2:enter" is code
    // 13 at 2 s.
    key.codes = CharacterKey(' ');
    if (colon != std::string_view::npos) {
      std::string_view name = item.substr(colon + 1);
      auto codes = KeyByName(name);
      if (!codes) {
        throw std::invalid_argument("unknown key '" + std::string(name) +
                                    "': a printable character or one of " + KeyNames());
      }
      key.codes = *codes;
    }
    // Equal times are allowed, so several keys can share one moment.
    if (!script.empty() && key.atNs < script.back().atNs) {
      throw std::invalid_argument("key times must not decrease ('" + std::string(item) + "')");
    }
    script.push_back(std::move(key));
    if (comma == std::string_view::npos) break;
    // "1," would otherwise end with no error, because the loop condition fails on empty text.
    if (text.empty()) throw std::invalid_argument("key script ends with a comma");
  }
  return script;
}

void Keyboard::Advance(int64_t nowNs) {
  while (!ScriptDone() && script_[next_].atNs <= nowNs) Press(script_[next_++].codes);
}

// Needs a non-empty buffer (Waiting), because front() on an empty deque is undefined.
uint8_t Keyboard::Take() {
  uint8_t code = buffer_.front();
  buffer_.pop_front();
  return code;
}

}  // namespace emesig
