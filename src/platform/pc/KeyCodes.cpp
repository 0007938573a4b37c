/*
 * Turns a key name or one printable character into the codes the PC keyboard gives. A character
 * key is one byte, and an extended key is 0 followed by its scan code. KeyNames builds the list of
 * known names for messages from the same two tables as KeyByName, followed by the f-key range.
 */
#include "platform/pc/KeyCodes.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace emesig {

namespace {

constexpr std::array<std::pair<std::string_view, uint8_t>, 8> kCharacters{{
    {"space", ' '},
    {"enter", 13},
    {"esc", 27},
    {"backspace", 8},
    {"tab", 9},
    {"comma", ','},
    {"colon", ':'},
    {"ctrl-z", 26},
}};
constexpr std::array<std::pair<std::string_view, uint8_t>, 10> kExtended{{
    {"up", scan::kUp},
    {"down", scan::kDown},
    {"left", scan::kLeft},
    {"right", scan::kRight},
    {"home", scan::kHome},
    {"end", scan::kEnd},
    {"pgup", scan::kPageUp},
    {"pgdn", scan::kPageDown},
    {"insert", scan::kInsert},
    {"delete", scan::kDelete},
}};

}  // namespace

std::string KeyNames() {
  std::string names;
  // The list reads: character names, then extended names, then "f1 to f10", all separated by
  // commas.
  for (auto [keyName, code] : kCharacters) names += std::string(keyName) + ", ";
  for (auto [keyName, code] : kExtended) names += std::string(keyName) + ", ";
  return names + "f1 to f10";
}

std::optional<KeyCodes> KeyByName(std::string_view given) {
  // This check runs before any lowercasing, so "A" stays 'A'. A single control character skips it,
  // matches no name and gives nothing.
  if (given.size() == 1 && given[0] >= 0x20 && given[0] < 0x7F) {
    return CharacterKey(static_cast<uint8_t>(given[0]));
  }
  // A single character is that character, case and all; a name is a name in any case.
  std::string lower(given);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view name = lower;
  for (auto [keyName, code] : kCharacters) {
    if (name == keyName) return CharacterKey(code);
  }
  for (auto [keyName, code] : kExtended) {
    if (name == keyName) return ExtendedKey(code);
  }
  // "f3" gives scan code kF1 + 2. "f0", "f11" and "f1x" give nothing, and size 3 stops at "f10".
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 10) {
      return ExtendedKey(static_cast<uint8_t>(scan::kF1 + number - 1));
    }
  }
  return std::nullopt;
}

}  // namespace emesig
