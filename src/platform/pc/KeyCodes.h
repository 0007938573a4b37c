#pragma once
// Key codes as the PC's keyboard gives them: a character, or 0 then a scan code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emesig {

using KeyCodes = std::vector<uint8_t>;

inline KeyCodes CharacterKey(uint8_t code) { return {code}; }
inline KeyCodes ExtendedKey(uint8_t scanCode) { return {0, scanCode}; }

// PC scan codes of the extended keys that a terminal can send.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
}  // namespace scan

// The codes of a key given by name ("enter", "up", "f3", …) or as one printable
// character; nothing for a name that is not a key.
// Names are taken in any case ("Enter", "F3"); a single character keeps its case.
std::optional<KeyCodes> KeyByName(std::string_view name);
// The names KeyByName knows, for a message that lists them.
std::string KeyNames();

}  // namespace emesig
