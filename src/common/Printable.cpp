#include "common/Printable.h"

#include <cstdint>
#include <cstdio>

#include "common/Utf8.h"

namespace emesig {

namespace {

// The first code point past C1: everything from here on is text, not a control.
constexpr char32_t kFirstAfterC1 = 0xA0;

bool PrintableAscii(uint8_t c) { return c >= 0x20 && c < 0x7F; }

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// The short escape of a control that has one, or nullptr.
const char* NamedEscape(uint8_t c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case 0x1B: return "\\e";
    default: return nullptr;
  }
}

// Appends what the bytes at the start of text come out as; the count of bytes taken.
size_t AppendOne(std::string& out, std::string_view text) {
  const auto c = static_cast<uint8_t>(text[0]);
  if (PrintableAscii(c)) {
    out += static_cast<char>(c);
    return 1;
  }
  if (const char* named = NamedEscape(c)) {
    out += named;
    return 1;
  }
  char32_t codePoint = 0;
  const size_t length = c >= 0x80 ? Utf8Sequence(text, codePoint) : 0;
  if (length == 0) {
    AppendEscape(out, "\\x%02x", c);
    return 1;
  }
  if (codePoint < kFirstAfterC1) {
    AppendEscape(out, "\\u%04x", static_cast<unsigned>(codePoint));
  } else {
    out.append(text.substr(0, length));
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) text.remove_prefix(AppendOne(out, text));
  return out;
}

std::string ByteToken(char byte, std::string_view alsoEscaped) {
  const auto c = static_cast<uint8_t>(byte);
  if (PrintableAscii(c) && alsoEscaped.find(byte) == std::string_view::npos) return std::string(1, byte);
  std::string out;
  AppendEscape(out, "\\x%02X", c);
  return out;
}

}  // namespace emesig
