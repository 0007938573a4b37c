/*
 * Chooses how each decoded character is marked on the plot and what text is drawn over it.
 */
#include "dsp/report/CharacterMarks.h"

#include "common/Printable.h"

namespace emesig::dsp {

CharacterMark MarkOf(const CharacterReport& c, const std::string& expect) {
  // Checked in this order: a parity failure outranks a flag, and both outrank the sent-text test.
  if (!c.parityOk) return CharacterMark::kFailed;
  if (c.doubtful) return CharacterMark::kFlagged;  // shown '?': its bits leave a wrong one likely
  const bool printable = c.character >= ' ' && c.character < 0x7F;
  // Without expected text, any printable ASCII character counts as sent.
  const bool sent = expect.empty() ? printable : expect.find(c.character) != std::string::npos;
  return sent ? CharacterMark::kPassed : CharacterMark::kWrong;
}

std::string MarkText(const CharacterReport& c, CharacterMark mark) {
  if (mark == CharacterMark::kFailed || mark == CharacterMark::kFlagged) return "?";
  // A space would be drawn as nothing.
  return ByteToken(c.character, " ");
}

const char* MarkMeaning(CharacterMark mark) {
  switch (mark) {
    case CharacterMark::kPassed: return "parity passed";
    case CharacterMark::kWrong: return "passed, not sent";
    case CharacterMark::kFailed: return "parity failed: ?";
    case CharacterMark::kFlagged: return "flagged: ?";
  }
  return "";
}

}  // namespace emesig::dsp
