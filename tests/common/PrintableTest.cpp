// Outside text shown on one terminal line, decoded bytes as tokens, and the UTF-8 both rest on.
#include <gtest/gtest.h>

#include "common/Printable.h"
#include "common/Utf8.h"

namespace emesig {
namespace {

TEST(Printable, EscapesEveryControlAndBrokenByteAndKeepsTheRest) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain text, 220 Hz: ok", "plain text, 220 Hz: ok"},
      {"\x1b]0;title\a", "\\e]0;title\\x07"},
      {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {"a\\b", "a\\b"},  // a backslash is no control: kept
      {std::string_view("nul\0!", 5), "nul\\x00!"},
      {"\x7f", "\\x7f"},
      {"\x0f\x1f", "\\x0f\\x1f"},  // hex in small letters
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa1",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa1"},
      {"\x9b"
       "2J",
       "\\x9b2J"},  // a raw C1 control
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},                                          // the same, UTF-8 encoded
      {"\xc2\x80", "\\u0080"},                                // the first C1 control
      {"\xc2\xa0", "\xc2\xa0"},                               // the first code point past C1 stays
      {"\xc0\xaf", "\\xc0\\xaf"},                             // overlong
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                    // overlong, three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},                             // cut short
      {"\xe2\x82!", "\\xe2\\x82!"},                           // cut short by the next character
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},           // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},  // no such lead byte
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

TEST(ByteToken, PrintableAsciiAsItselfEverythingElseAsCapitalHex) {
  const struct {
    char byte;
    std::string_view alsoEscaped, out;
  } cases[] = {
      {'R', "", "R"},         {' ', "", " "},        {'\\', "", "\\"},      {'\x0f', "", "\\x0F"},
      {'\n', "", "\\x0A"},    {'\x7f', "", "\\x7F"}, {'\x9b', "", "\\x9B"}, {' ', " \\", "\\x20"},
      {'\\', " \\", "\\x5C"}, {'O', " \\", "O"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteToken(c.byte, c.alsoEscaped), c.out) << c.out;
}

TEST(Utf8Sequence, LengthAndCodePointOfWellFormedSequencesOnly) {
  const struct {
    std::string_view in;
    size_t length;
    char32_t codePoint;
  } cases[] = {
      {"A", 1, U'A'},
      {std::string_view("\0", 1), 1, 0},
      {"\xc3\xbc!", 2, 0xFC},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xef\xbf\xbd", 3, 0xFFFD},
      {"\xf0\x9f\x93\xa1", 4, 0x1F4E1},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},  // the last code point
      {"", 0, 0},
      {"\x80", 0, 0},              // a continuation cannot lead
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong, four bytes
      {"\xed\xbf\xbf", 0, 0},      // a surrogate
      {"\xc3", 0, 0},              // cut short
      {"\xc3(", 0, 0},             // not a continuation
      {"\xf5\x80\x80\x80", 0, 0},  // past U+10FFFF
      {"\xff", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t codePoint = 0;
    EXPECT_EQ(Utf8Sequence(c.in, codePoint), c.length) << testing::PrintToString(c.in);
    if (c.length > 0) {
      EXPECT_EQ(codePoint, c.codePoint) << testing::PrintToString(c.in);
    }
  }
}

}  // namespace
}  // namespace emesig
