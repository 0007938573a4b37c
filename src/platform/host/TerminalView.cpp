#include "platform/host/TerminalView.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Printable.h"

namespace emesig {

namespace {

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kKeyPollIntervalNs = 2'000'000;  // a key read is a system call: 2 ms apart

}  // namespace

KeyCodes PcKeyForCurses(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    return ExtendedKey(static_cast<uint8_t>(scan::kF1 + (key - KEY_F(1))));
  }
  switch (key) {
    case KEY_UP: return ExtendedKey(scan::kUp);
    case KEY_DOWN: return ExtendedKey(scan::kDown);
    case KEY_LEFT: return ExtendedKey(scan::kLeft);
    case KEY_RIGHT: return ExtendedKey(scan::kRight);
    case KEY_HOME: return ExtendedKey(scan::kHome);
    case KEY_END: return ExtendedKey(scan::kEnd);
    case KEY_PPAGE: return ExtendedKey(scan::kPageUp);
    case KEY_NPAGE: return ExtendedKey(scan::kPageDown);
    case KEY_IC: return ExtendedKey(scan::kInsert);
    case KEY_DC: return ExtendedKey(scan::kDelete);
    case KEY_ENTER:
    case '\n':
    case '\r': return CharacterKey(13);
    case KEY_BACKSPACE:
    case 127: return CharacterKey(8);
    default: break;
  }
  if (key >= 0 && key < 0x80) return CharacterKey(static_cast<uint8_t>(key));
  return {};
}

TerminalView::TerminalView() {
  // newterm, unlike initscr, hands back an unknown terminal type instead of exiting.
  terminal_ = newterm(nullptr, stdout, stdin);
  if (terminal_ == nullptr) {
    const char* type = std::getenv("TERM");
    throw std::runtime_error(type == nullptr || *type == '\0'
                                 ? std::string("TERM is not set")
                                 : "the terminal type '" + Printable(type) + "' is unknown");
  }
  cbreak();  // Ctrl+C still raises SIGINT
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(1);
  open_ = true;
}

TerminalView::~TerminalView() { Close(); }

void TerminalView::Close() {
  if (!open_) return;
  open_ = false;
  if (titleSaved_) {
    putp("\033[23;0t");  // the title the terminal had before
  } else if (!title_.empty()) {
    ShowTitle("");
  }
  endwin();
  delscreen(terminal_);
  terminal_ = nullptr;
  // The alternate screen is gone with curses mode: leave the PC's screen behind.
  // Trailing empty rows are left out, so the top rows stay in view under the prompt.
  if (screen_ != nullptr) {
    std::string rows = screen_->Dump();
    rows.erase(rows.find_last_not_of('\n') + 1);
    std::fputs(rows.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void TerminalView::Suspend() {
  if (!open_) return;
  endwin();
  std::fflush(stdout);
}

void TerminalView::Resume() {
  if (!open_) return;
  clearok(curscr, TRUE);  // the shell wrote over it meanwhile
  Draw();
}

void TerminalView::Show(const TextScreen& screen) {
  screen_ = &screen;
  Draw();
}

void TerminalView::ShowNote(std::string_view text) {
  note_ = Printable(text);
  Draw();
}

void TerminalView::ShowFirstKeyNote(std::string_view text) {
  firstKeyNote_ = Printable(text);
  Draw();
}

void TerminalView::ShowStatus(std::function<std::string()> status) {
  status_ = std::move(status);
  statusText_ = status_ ? Printable(status_()) : std::string();
  Draw();
}

// A status line where terminfo names one; else an xterm-style title, saved first so
// Close can give the old one back. A terminal with neither shows no note on a full screen.
void TerminalView::ShowTitle(const std::string& text) {
  if (text == title_) return;
  const char* to = tigetstr("tsl");
  const char* from = tigetstr("fsl");
  bool statusLine = tigetflag("hs") > 0 && to != nullptr && to != reinterpret_cast<char*>(-1) &&
                    from != nullptr && from != reinterpret_cast<char*>(-1);
  if (statusLine) {
    putp(tparm(to, 0));
    putp(text.c_str());
    putp(from);
  } else if (tigetflag("XT") > 0) {
    if (!titleSaved_) putp("\033[22;0t");
    titleSaved_ = true;
    putp(("\033]0;" + text + "\a").c_str());
  } else {
    return;
  }
  std::fflush(stdout);
  title_ = text;
}

// The first of count rows (or columns) to show out of total so that the cursor at index
// cursor stays in view, the window sliding only as far as it must.
int TerminalView::WindowStart(int cursor, int count, int total) {
  if (count >= total) return 0;
  return std::clamp(cursor - (count - 1), 0, total - count);
}

void TerminalView::Draw() {
  if (!open_ || screen_ == nullptr) return;
  erase();
  const std::string& note = note_.empty() ? firstKeyNote_ : note_;
  const int pcRows = TextScreen::kRows, pcColumns = TextScreen::kColumns;
  const bool whole = LINES >= pcRows && COLS >= pcColumns;
  // A smaller terminal shows the part round the cursor (the program's echo window is at
  // the bottom) and keeps its last line for the note, or for what is out of view.
  const int shownRows = whole ? pcRows : std::max(0, std::min(pcRows, LINES - 1));
  const int shownColumns = std::min(pcColumns, COLS);
  const int top = WindowStart(screen_->CursorRow() - 1, shownRows, pcRows);
  const int left = WindowStart(screen_->CursorColumn() - 1, shownColumns, pcColumns);
  for (int row = 0; row < shownRows; ++row) {
    std::string text = screen_->Row(top + row + 1);
    mvaddnstr(row, 0, text.c_str() + left, shownColumns);
  }
  if (whole) {
    // The rows below the PC's screen: the note first, then the status.
    const int spare = LINES - pcRows;
    std::vector<std::string> below;
    if (!note.empty()) below.push_back(note);
    if (!statusText_.empty()) below.push_back(statusText_);
    for (int row = 0; row < spare && row < static_cast<int>(below.size()); ++row)
      mvaddnstr(pcRows + row, 0, below[static_cast<size_t>(row)].c_str(), COLS);
    ShowTitle(static_cast<int>(below.size()) > spare ? below[static_cast<size_t>(spare)] : std::string());
  } else {
    std::string part = "[rows " + std::to_string(top + 1) + "-" + std::to_string(top + shownRows) +
                       (shownColumns < pcColumns ? ", columns " + std::to_string(left + 1) + "-" +
                                                       std::to_string(left + shownColumns)
                                                 : std::string()) +
                       " of 80x25]";
    std::string line = note.empty() ? part + " enlarge to see all" : note;
    mvaddnstr(LINES - 1, 0, line.c_str(), COLS);
    ShowTitle(note.empty() ? statusText_ : part);
  }
  if (shownRows > 0) move(screen_->CursorRow() - 1 - top, screen_->CursorColumn() - 1 - left);
  refresh();
}

void TerminalView::PollKeys(Keyboard& keyboard) {
  if (!open_) return;
  int64_t now = WallNs();
  if (now - lastPollNs_ < kKeyPollIntervalNs) return;
  lastPollNs_ = now;
  for (int key = getch(); key != ERR; key = getch()) {
    if (key == KEY_RESIZE) {
      Draw();
      continue;
    }
    if (!firstKeyNote_.empty()) {
      firstKeyNote_.clear();
      Draw();
    }
    KeyCodes codes = PcKeyForCurses(key);
    if (!codes.empty()) keyboard.Press(codes);
  }
  if (status_) {
    std::string text = Printable(status_());
    if (text != statusText_) {
      statusText_ = std::move(text);
      Draw();
    }
  }
}

}  // namespace emesig
