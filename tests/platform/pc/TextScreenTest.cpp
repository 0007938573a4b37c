/*
 * Tests the text screen's console rules: each character moves a cursor counted from 1, carriage
 * return and line feed act separately, the last column wraps, and a line feed on the last row
 * scrolls the whole 25-row screen or only a window that was set. Each table case writes two rows,
 * may set a window, writes its text, then checks the cursor and the listed rows. Clear and Dump
 * have their own tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/TextScreen.h"

namespace emesig {
namespace {

struct WindowCase {
  const char* name;
  int left, top, right, bottom;  // 0 leaves the whole screen as the window
  std::string text;
  int column, row;                                // the cursor afterwards
  // Only the rows listed here are checked; all other rows go unchecked.
  std::vector<std::pair<int, std::string>> rows;  // rows expected, by number
};

// gtest finds this printer by argument-dependent lookup, so a failing case is reported by its
// name.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class ConsoleRules : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ConsoleRules, CursorWindowAndScrolling) {
  const WindowCase& c = GetParam();
  TextScreen screen;
  screen.Write("row one\r\nrow two\r\n");
  // The window is given as left, top, right and bottom, all counted from 1. For example, 11,5,14,6
  // is four columns wide, so "abcdef" puts "abcd" in columns 11–14 of row 5 and wraps "ef" onto
  // row 6.
  if (c.left != 0) screen.SetWindow(c.left, c.top, c.right, c.bottom);
  screen.Write(c.text);
  EXPECT_EQ(screen.CursorColumn(), c.column);
  EXPECT_EQ(screen.CursorRow(), c.row);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(screen.Row(row), text) << "row " << row;
}

// A full row of 80 characters, so the next character wraps to column 1 of the row below.
const std::string k80(80, 'x');

// One case a row reads as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TextScreen, ConsoleRules,
    ::testing::Values(
        WindowCase{"CharactersMoveRight", 0, 0, 0, 0, "abc", 4, 3, {{3, "abc"}}},
        WindowCase{"CarriageReturnGoesToColumnOne", 0, 0, 0, 0, "abc\rX", 2, 3, {{3, "Xbc"}}},
        WindowCase{"LineFeedKeepsTheColumn", 0, 0, 0, 0, "ab\ncd", 5, 4, {{3, "ab"}, {4, "  cd"}}},
        WindowCase{"LastColumnWrapsToTheNextRow", 0, 0, 0, 0, k80 + "y", 2, 4, {{3, k80}, {4, "y"}}},
        WindowCase{"LineFeedOnRow25ScrollsTheWholeScreen", 0, 0, 0, 0,
                   std::string(22, '\n') + "last\r\n", 1, 25, {{1, "row two"}, {24, "last"}, {25, ""}}},
        WindowCase{"WindowStartsAtItsTopLeft", 1, 21, 80, 25, "R: 0", 5, 21, {{21, "R: 0"}, {1, "row one"}}},
        WindowCase{"LineFeedOnTheWindowsLastRowScrollsOnlyTheWindow", 1, 21, 80, 25,
                   "a\r\nb\r\nc\r\nd\r\ne\r\nf", 2, 25,
                   {{1, "row one"}, {2, "row two"}, {20, ""}, {21, "b"}, {24, "e"}, {25, "f"}}},
        WindowCase{"NarrowWindowWrapsAtItsRightColumn", 11, 5, 14, 6, "abcdef", 13, 6,
                   {{5, "          abcd"}, {6, "          ef"}}},
        WindowCase{"NarrowWindowScrollLeavesTheColumnsBesideIt", 11, 1, 14, 2, "abcdefghij", 13, 2,
                   {{1, "row one   efgh"}, {2, "row two   ij"}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TextScreen, ClearBlanksEverythingAndHomesTheCursor) {
  TextScreen screen;
  screen.Write("hello\r\nworld");
  screen.Clear();
  EXPECT_EQ(screen.Dump(), std::string(25, '\n'));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(TextScreen, DumpIs25RowsWithoutTrailingBlanks) {
  TextScreen screen;
  screen.Write("  two leading, trailing   \r\n");
  std::string dump = screen.Dump();
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "  two leading, trailing");
  // Every row ends in '\n', blank rows included. Trailing spaces are dropped, but leading spaces
  // are kept.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

}  // namespace
}  // namespace emesig
