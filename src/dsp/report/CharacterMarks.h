#pragma once

#include <string>

#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

// How a decoded character is marked on the plot, each kind with its own
// symbol, ink and legend entry.
enum class CharacterMark {
  kPassed,   // parity passed, and nothing says it is wrong
  kWrong,    // parity passed, but not a character that was sent
  kFailed,   // parity failed: shown '?'
  kFlagged,  // shown '?' by the receiver although its parity passed
};

inline constexpr int kCharacterMarks = 4;

// The character's mark. With the text sent known (`expect`), a character that
// passed parity is wrong when it is not one of that text's; without it, when
// it is not printable ASCII (no station sends a control character).
CharacterMark MarkOf(const CharacterReport& c, const std::string& expect);

// What the plot writes for the character over its mark: the letter, a byte
// that is not one as \xNN, '?' when the parity failed or it is flagged.
std::string MarkText(const CharacterReport& c, CharacterMark mark);

// The legend's words for a mark.
const char* MarkMeaning(CharacterMark mark);

}  // namespace emesig::dsp
