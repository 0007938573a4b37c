/*
 * Checks the key script parser, the scripted keyboard and the terminal key mapping, which all give
 * keys as KeyCodes: one code for a plain key, or a 0 followed by a second code for an extended key
 * such as an arrow or function key. A script is a comma-separated list of times in seconds, each
 * with an optional colon and a key name or single character. ParseKeyScript turns it into timed
 * entries, Keyboard hands each entry out once Advance reaches its time, and PcKeyForCurses maps
 * curses keys into the same codes.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/host/TerminalView.h"
#include "platform/pc/Keyboard.h"

namespace emesig {
namespace {

TEST(KeyScript, ParsesTimesAndKeysByNameOrCharacter) {
  // A bare time such as 0 gives a space, and 1.5 becomes 1'500'000'000 ns, so times may be
  // fractional seconds; a comma separates entries, so the comma key is written by its name.
  auto script = ParseKeyScript("0,1.5:x,2:enter,2:up,10:f10,11:comma");
  ASSERT_EQ(script.size(), 6u);
  EXPECT_EQ(script[0].atNs, 0);
  EXPECT_EQ(script[0].codes, KeyCodes{' '});
  EXPECT_EQ(script[1].atNs, 1'500'000'000);
  EXPECT_EQ(script[1].codes, KeyCodes{'x'});
  EXPECT_EQ(script[2].codes, KeyCodes{13});
  EXPECT_EQ(script[3].codes, (KeyCodes{0, 0x48}));
  EXPECT_EQ(script[4].codes, (KeyCodes{0, 0x44}));
  EXPECT_EQ(script[5].codes, KeyCodes{','});
}

// Names match in any case, but a single character is taken as written, so X and x stay two
// different keys.
TEST(KeyScript, TakesNamesInAnyCaseButKeepsACharactersCase) {
  auto script = ParseKeyScript("0:Enter,0:PGUP,0:F3,0:X,0:x");
  ASSERT_EQ(script.size(), 5u);
  EXPECT_EQ(script[0].codes, KeyCodes{13});
  EXPECT_EQ(script[1].codes, (KeyCodes{0, 0x49}));
  EXPECT_EQ(script[2].codes, (KeyCodes{0, 0x3D}));
  EXPECT_EQ(script[3].codes, KeyCodes{'X'});
  EXPECT_EQ(script[4].codes, KeyCodes{'x'});
}

// Each script must throw invalid_argument whose message contains the fragment. 1e400 overflows a
// double and counts as not a number, while 1e308 parses but is too late a time to accept; -1 is
// refused as not a number.
TEST(KeyScript, RefusesMalformedScriptsWithAReason) {
  struct Bad {
    const char* script;
    const char* reason;
  };
  for (const Bad& bad : {Bad{"", "empty item"}, Bad{"1,,2", "empty item"}, Bad{"1,", "ends with a comma"},
                         Bad{"x", "not a number"}, Bad{"-1", "not a number"}, Bad{"2,1", "must not decrease"},
                         Bad{"1:f11", "unknown key"}, Bad{"1:ab", "unknown key"},
                         Bad{"1:return", "one of space, enter, esc"}, Bad{"1:pageup", "pgup, pgdn"},
                         Bad{"1e400", "not a number"}, Bad{"1e308", "past the last one taken"}}) {
    try {
      ParseKeyScript(bad.script);
      // Reached only if a script was accepted, which none of these may be.
      ADD_FAILURE() << "accepted '" << bad.script << "'";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(bad.reason), std::string::npos)
          << bad.script << ": " << error.what();
    }
  }
}

TEST(Keyboard, ScriptedKeysArriveAtTheirTimeAndExtendedKeysGiveTwoCodes) {
  Keyboard keyboard;
  keyboard.Schedule(ParseKeyScript("1:up,2:a"));
  // One nanosecond short of the first entry nothing waits, and NextEventNs already names the
  // entry's time.
  keyboard.Advance(999'999'999);
  EXPECT_FALSE(keyboard.Waiting());
  EXPECT_EQ(keyboard.NextEventNs(), 1'000'000'000);
  keyboard.Advance(1'000'000'000);
  ASSERT_TRUE(keyboard.Waiting());
  // An extended key comes out one code per Take: the 0 first, then 0x48.
  EXPECT_EQ(keyboard.Take(), 0);
  EXPECT_TRUE(keyboard.Waiting());  // the second code still waits
  EXPECT_EQ(keyboard.Take(), 0x48);
  EXPECT_FALSE(keyboard.Waiting());
  // ScriptDone stays false until Advance passes the last entry's time, even while nothing waits;
  // after that, 'a' is still there to take.
  EXPECT_FALSE(keyboard.ScriptDone());
  keyboard.Advance(5'000'000'000);
  EXPECT_TRUE(keyboard.ScriptDone());
  EXPECT_EQ(keyboard.Take(), 'a');
}

// Plain characters pass through, and carriage return, escape, backspace and tab give one code
// each. Arrows, page keys and F1 to F10 give a 0 and a second code, and F12 has no mapping, so it
// gives no codes.
TEST(TerminalKeys, MapToThePcCodes) {
  EXPECT_EQ(PcKeyForCurses('q'), KeyCodes{'q'});
  EXPECT_EQ(PcKeyForCurses('\r'), KeyCodes{13});
  EXPECT_EQ(PcKeyForCurses(27), KeyCodes{27});
  EXPECT_EQ(PcKeyForCurses(KEY_BACKSPACE), KeyCodes{8});
  EXPECT_EQ(PcKeyForCurses('\t'), KeyCodes{9});
  EXPECT_EQ(PcKeyForCurses(KEY_UP), (KeyCodes{0, 0x48}));
  EXPECT_EQ(PcKeyForCurses(KEY_DOWN), (KeyCodes{0, 0x50}));
  EXPECT_EQ(PcKeyForCurses(KEY_LEFT), (KeyCodes{0, 0x4B}));
  EXPECT_EQ(PcKeyForCurses(KEY_RIGHT), (KeyCodes{0, 0x4D}));
  EXPECT_EQ(PcKeyForCurses(KEY_F(1)), (KeyCodes{0, 0x3B}));
  EXPECT_EQ(PcKeyForCurses(KEY_F(10)), (KeyCodes{0, 0x44}));
  EXPECT_EQ(PcKeyForCurses(KEY_NPAGE), (KeyCodes{0, 0x51}));
  EXPECT_TRUE(PcKeyForCurses(KEY_F(12)).empty());
}

}  // namespace
}  // namespace emesig
