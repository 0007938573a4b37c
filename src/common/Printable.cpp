#include "common/Printable.h"

#include <cstdint>
#include <cstdio>

namespace emesig {

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
size_t Utf8Length(std::string_view text, uint32_t& codePoint) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(0);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    uint8_t c = static_cast<uint8_t>(text[0]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      text.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        text.remove_prefix(1);
        continue;
      case '\r':
        out += "\\r";
        text.remove_prefix(1);
        continue;
      case '\t':
        out += "\\t";
        text.remove_prefix(1);
        continue;
      case 0x1B:
        out += "\\e";
        text.remove_prefix(1);
        continue;
      default: break;
    }
    uint32_t codePoint = 0;
    size_t length = c >= 0x80 ? Utf8Length(text, codePoint) : 0;
    if (length == 0) {
      AppendEscape(out, "\\x%02x", c);
      text.remove_prefix(1);
    } else if (codePoint < 0xA0) {
      AppendEscape(out, "\\u%04x", codePoint);
      text.remove_prefix(length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace emesig
