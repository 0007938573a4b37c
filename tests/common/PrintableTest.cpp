// Outside text shown on one terminal line: controls escaped, everything else kept.
#include <gtest/gtest.h>

#include "common/Printable.h"

namespace emesig {
namespace {

TEST(Printable, EscapesEveryControlAndBrokenByteAndKeepsTheRest) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain text, 220 Hz: ok", "plain text, 220 Hz: ok"},
      {"\x1b]0;title\a", "\\e]0;title\\x07"},
      {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {std::string_view("nul\0!", 5), "nul\\x00!"},
      {"\x7f", "\\x7f"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa1",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa1"},
      {"\x9b"
       "2J",
       "\\x9b2J"},  // a raw C1 control
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},                                 // the same, UTF-8 encoded
      {"\xc2\xa0", "\xc2\xa0"},                      // the first code point past C1 stays
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},                    // cut short
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace emesig
