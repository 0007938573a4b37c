#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/Sequence.h"
#include "support/ProgramHarness.h"
#include "support/ScreenLayout.h"

namespace emesig {
namespace {

const std::vector<std::string> kRows1To20 = test::ExpectedLayout();

// The program against a card at 0x220 that is always ready, and a DMA count that
// stays at 0 (the card at the last byte of a pass), which leaves every stretch clear.
class SequenceTest : public test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    bus.SetDefault(0x22A, 0xAA);
    bus.SetDefault(0x22E, 0x80);
    bus.SetDefault(0x22C, 0x00);
    bus.SetDefault(0x03, 0x00);
  }

  // Presses a key at the first key test after the screen shows `text` on `row`.
  void PressWhenShown(std::vector<std::pair<int, std::string>> cues) {
    console.beforeKeyTest = [this, cues, next = size_t{0}](int) mutable {
      if (next < cues.size() && console.screen.Row(cues[next].first) == cues[next].second) {
        console.Press({' '});
        ++next;
      }
    };
  }
};

TEST_F(SequenceTest, ScreenLayoutAndTheEchoWindowScrollingOnItsOwn) {
  PressWhenShown({{11, kRows1To20[10]},
                  {12, kRows1To20[11]},
                  {13, kRows1To20[12]},
                  {25, "R: 0"}});  // the seventh character's first bit
  ProgramExit exit = ExpectEnd([] { RunProgram(); });
  EXPECT_EQ(exit.code, 0);

  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(console.screen.Row(row), kRows1To20[row - 1]) << "row " << row;
  }
  EXPECT_EQ(console.screen.Row(21), "R: 01001010");
  EXPECT_EQ(console.screen.Row(22), "O: 11110010");
  EXPECT_EQ(console.screen.Row(23), "R: 01001010");
  EXPECT_EQ(console.screen.Row(24), "O: 11110010");
  EXPECT_EQ(console.screen.Row(25), "R: 0");
  // The key ended it inside the tone writer: playback stopped, the key left unread.
  EXPECT_EQ(bus.WritesTo(0x0A).back(), 5);
  EXPECT_EQ(console.keys.size(), 1u);
}

TEST_F(SequenceTest, AKeyAfterAPairIsTakenByTheLoopsOwnTest) {
  // The key comes once the pair's O line is complete (cursor on row 23): the next key
  // test is the loop's own, which takes the key and stops playback.
  int promptsAnswered = 0;
  bool endPressed = false;
  console.beforeKeyTest = [&](int) {
    if (promptsAnswered < 3 && console.screen.Row(11 + promptsAnswered) == kRows1To20[10 + promptsAnswered]) {
      console.Press({' '});
      ++promptsAnswered;
    } else if (!endPressed && console.screen.Row(22) == "O: 11110010" && console.screen.CursorRow() == 23) {
      console.Press({' '});
      endPressed = true;
    }
  };
  ProgramExit exit = ExpectEnd([] { RunProgram(); });
  EXPECT_EQ(exit.code, 0);
  EXPECT_TRUE(endPressed);
  EXPECT_EQ(console.screen.Row(23), "");  // no third character was begun
  EXPECT_TRUE(console.keys.empty());      // the loop's test took the key
  EXPECT_EQ(bus.WritesTo(0x0A).back(), 5);
}

}  // namespace
}  // namespace emesig
