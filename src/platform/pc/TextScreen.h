#pragma once
// The PC's 80×25 text screen: cells, a cursor and an output window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace emesig {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen() { Clear(); }

  // Blanks every cell; the cursor goes to column 1 of row 1. The window is kept.
  void Clear();
  // Columns and rows from 1, inclusive; the cursor goes to the window's top-left.
  void SetWindow(int left, int top, int right, int bottom);
  void Write(std::string_view text);

  // Cursor and cells, columns and rows counted from 1.
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  // A row without its trailing blanks.
  std::string Row(int row) const;
  // All 25 rows, each ended by '\n'.
  std::string Dump() const;
  // Counts every change, so a view redraws only when something moved.
  uint64_t Version() const { return version_; }

 private:
  void Put(char c);
  void CarriageReturn() { cursorColumn_ = left_; }
  void LineFeed();

  std::array<std::array<char, kColumns>, kRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int cursorColumn_ = 1, cursorRow_ = 1;
  uint64_t version_ = 0;
};

}  // namespace emesig
