#include "common/Utf8.h"

#include <cstdint>

namespace emesig {

namespace {

// The smallest code point each length may encode: anything less is an overlong form.
constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
constexpr char32_t kLargest = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800, kSurrogateLast = 0xDFFF;

size_t LengthFromLead(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;  // a continuation byte cannot start a sequence
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
}

}  // namespace

size_t Utf8Sequence(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const size_t length = LengthFromLead(byte(0));
  if (length == 0 || text.size() < length) return 0;
  char32_t value = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < kSmallest[length] || value > kLargest || (value >= kSurrogateFirst && value <= kSurrogateLast))
    return 0;
  codePoint = value;
  return length;
}

}  // namespace emesig
