/*
 * Checks MakeMaxLengthCode by filling CodeChips with a marker value before each call and reading
 * entries back as text, with '0' and '1' for chips and '-' for entries left alone. Lengths 63, 31,
 * 15 and 7 must give a fixed period in entries 1..length, write nothing past it up to entry 64,
 * and give the same period again on a second call. Any other length must write no entry, touch no
 * port and leave all 25 screen rows blank.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ExpectedSignal.h"
#include "support/ProgramHarness.h"
#include "synthesis/MaxLengthCode.h"

namespace emesig::test {
namespace {

class MaxLengthCodeTest : public ProgramTest {
 protected:
  // A value no chip has, to see which entries were written.
  static constexpr uint8_t kUnwritten = 7;

  void SetUp() override {
    ProgramTest::SetUp();
    CodeChips.Fill(kUnwritten);
  }

  static std::string Chips(int from, int to) {
    std::string text;
    // Any entry still holding kUnwritten shows as '-', so a written entry that is neither 0 nor 1
    // would show as a character other than these three.
    for (int i = from; i <= to; ++i) text += CodeChips[i] == kUnwritten ? '-' : char('0' + CodeChips[i]);
    return text;
  }
};

TEST_F(MaxLengthCodeTest, EachLengthWritesOnePeriodAndNothingBehindIt) {
  struct Case {
    uint8_t length;
    std::string chips;
  };
  const Case cases[] = {
      {63, kCode63},
      {31, "1001101001000010101110110001111"},
      {15, "101011001000111"},
      {7, "1010011"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    CodeChips.Fill(kUnwritten);
    MakeMaxLengthCode(c.length);
    EXPECT_EQ(Chips(1, c.length), c.chips);
    // Entries length+1..64 form 64 - length characters, for example one for length 63, so each
    // length is checked up to entry 64.
    EXPECT_EQ(Chips(c.length + 1, 64), std::string(64 - c.length, '-'));
    // The register starts from all ones each time: a second call gives the same period.
    MakeMaxLengthCode(c.length);
    EXPECT_EQ(Chips(1, c.length), c.chips);
  }
}

TEST_F(MaxLengthCodeTest, OtherLengthsWriteNothing) {
  for (int length : {0, 1, 62, 64, 255}) {
    SCOPED_TRACE("length " + std::to_string(length));
    MakeMaxLengthCode(static_cast<uint8_t>(length));
    EXPECT_EQ(Chips(1, 64), std::string(64, '-'));
  }
  EXPECT_TRUE(bus.Log().empty());
  EXPECT_EQ(console.screen.Dump(), std::string(25, '\n'));
}

}  // namespace
}  // namespace emesig::test
