/*
 * Keeps 80×25 cells indexed from 0, with the cursor and window counted from 1. Write routes each
 * character to Put, CarriageReturn or LineFeed, which wrap at the window's right edge and scroll
 * only the window; each public change bumps the version once.
 */
#include "platform/pc/TextScreen.h"

#include "state/Checked.h"

namespace emesig {

void TextScreen::Clear() {
  for (auto& row : cells_) row.fill(' ');
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++version_;
}

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  // Each check throws ProgramExit with kExitRange before anything is assigned, so a bad window
  // leaves the old one in place.
  CheckRange(left, 1, kColumns, "window left column");
  CheckRange(right, left, kColumns, "window right column");
  CheckRange(top, 1, kRows, "window top row");
  CheckRange(bottom, top, kRows, "window bottom row");
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = left;
  cursorRow_ = top;
  ++version_;
}

void TextScreen::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\r') {
      CarriageReturn();
    } else if (c == '\n') {
      LineFeed();
    } else {
      Put(c);
    }
  }
  ++version_;
}

void TextScreen::Put(char c) {
  cells_[cursorRow_ - 1][cursorColumn_ - 1] = c;
  if (cursorColumn_ < right_) {
    ++cursorColumn_;
  } else {
    CarriageReturn();
    LineFeed();
  }
}

void TextScreen::LineFeed() {
  if (cursorRow_ < bottom_) {
    ++cursorRow_;
    return;
  }
  // On the bottom row, the window's columns scroll up one row and the bottom row is blanked; the
  // cursor stays there.
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] = cells_[row][column - 1];
    }
  }
  for (int column = left_; column <= right_; ++column) cells_[bottom_ - 1][column - 1] = ' ';
}

std::string TextScreen::Row(int row) const {
  const auto& cells = cells_[row - 1];
  std::string text(cells.begin(), cells.end());
  // An all-blank row gives npos, and npos + 1 wraps to 0, so the row becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TextScreen::Dump() const {
  std::string text;
  for (int row = 1; row <= kRows; ++row) {
    text += Row(row);
    text += '\n';
  }
  return text;
}

}  // namespace emesig
