/*
 * Draws the live decode on a curses terminal and keeps a text copy of every row drawn, so the
 * destructor can print the final view back onto the ordinary screen. Event, Deep and Note only
 * update stored text: the character list, the last event line, the deep row and its note. Nothing
 * is drawn until Refresh. Refresh drains keys and redraws at most every 250 ms unless the terminal
 * was resized, and it adds one waterfall row a second from the decoder's last second of baseband.
 * Draw then rebuilds the whole screen and the rows_ copy from scratch each time.
 */
#include "listen/LiveView.h"

#include <curses.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "listen/EventLine.h"
#include "listen/Waterfall.h"

namespace emesig::listen {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr auto kRowEvery = std::chrono::seconds(1);
constexpr double kHalfSpanHz = 100;
constexpr int kHeaderRows = 7;  // and one more for the deep search

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

const char* StateName(LiveStatus::State state) {
  switch (state) {
    case LiveStatus::State::Searching: return "searching";
    case LiveStatus::State::Carrier: return "carrier, no code yet";
    case LiveStatus::State::Locked: return "locked on the code";
  }
  return "";
}

}  // namespace

std::unique_ptr<Display> LiveView::Open(const std::string& input, bool deep) {
  // Curses runs on stdout and stdin; a null screen means the terminal type is unknown, and the
  // caller then falls back to event lines.
  screen* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    std::fprintf(stderr, "emesig-rx: the terminal type is not known: event lines instead of the live view\n");
    return nullptr;
  }
  set_term(terminal);
  cbreak();  // Ctrl+C still signals
  noecho();
  // getch returns ERR at once when no key is waiting, so Refresh can drain keys without blocking
  // the decode; keypad lets a resize arrive as KEY_RESIZE.
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
  return std::unique_ptr<Display>(new LiveView(terminal, input, deep));
}

// The terminal's own screen comes back with curses gone: the last view is printed on
// it, so it stays in sight above the run's end line.
LiveView::~LiveView() {
  endwin();
  delscreen(terminal_);
  while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
  // These are printed after endwin, so the rows land on the ordinary screen; trailing blank rows
  // were dropped just above.
  for (const std::string& row : rows_) std::printf("%s\n", row.c_str());
  std::fflush(stdout);
}

void LiveView::Line(int row, const std::string& text) {
  // Rows past the bottom are neither drawn nor kept, so rows_ holds only what was visible; the
  // kept copy is cut to COLS like the drawn one.
  if (row >= LINES) return;
  move(row, 0);
  clrtoeol();
  addnstr(text.c_str(), COLS);
  if (rows_.size() <= static_cast<size_t>(row)) rows_.resize(static_cast<size_t>(row) + 1);
  rows_[static_cast<size_t>(row)] = text.substr(0, static_cast<size_t>(std::max(COLS, 0)));
}

void LiveView::Event(const LiveEvent& e) {
  if (e.kind == LiveEvent::Kind::Character) {
    characters_.push_back(
        {e.character.character, dsp::ShownAsDecoded(e.character), e.character.ebN0Db, e.character.seconds});
  }
  // The stage row then counts from this event's place in the audio, the stage's start, not from
  // when it was decided.
  if (e.kind == LiveEvent::Kind::Stage) stageSince_ = e.atSeconds;
  lastEvent_ = FormatEvent(e, UtcNow().substr(11, 12));
}

void LiveView::Deep(const DeepReport& report) {
  const dsp::DeepSearchResult& r = report.result;
  std::string probability = dsp::FormatProbability(r.falseAlarmLog10, 2);
  deepRow_ = Format("%.1f min", r.seconds / 60) + (report.whole ? " (all)" : "") +
             (report.capped ? " (the limit)" : "") + (r.detected ? "  DETECTED  " : "  not detected  ");
  if (r.tried) {
    deepRow_ += Format("%.1f sigma", r.statistic) + "  false alarm " + probability +
                Format("  offset %+.2f Hz  drift %+.2f Hz/min", r.offsetHz, r.driftHzPerMin);
  } else {
    deepRow_ += "too short for a single try";
  }
  // A new report replaces any note left over from an earlier one.
  deepNote_.clear();
}

void LiveView::Note(const std::string& note) { deepNote_ = note; }

void LiveView::Refresh(const LiveDecoder& decoder) {
  bool resized = false;
  // Every pending key is read so none pile up; only a resize matters, and it forces a redraw at
  // once.
  for (int key = getch(); key != ERR; key = getch()) resized = resized || key == KEY_RESIZE;
  auto now = std::chrono::steady_clock::now();
  if (!resized && now - lastDraw_ < kRedraw) return;
  lastDraw_ = now;
  if (now - lastRow_ >= kRowEvery) {
    lastRow_ = now;
    const LiveStatus& s = decoder.Status();
    // The baseband has the nominal carrier at 0 Hz, so the waterfall's centre is given as an
    // offset from it: the search centre while searching, the carrier estimate once one is heard.
    double centre = s.state == LiveStatus::State::Searching ? dsp::kSearchCentreHz : s.carrierHz;
    int columns = std::max(COLS - 15, 10);
    waterfall_.push_front(ShadeRow(
        WaterfallRow(decoder.RecentBaseband(1.0), centre - dsp::kNominalCarrier, kHalfSpanHz, columns)));
    while (waterfall_.size() > 200) waterfall_.pop_back();
  }
  Draw(decoder);
}

void LiveView::Draw(const LiveDecoder& decoder) {
  const LiveStatus& s = decoder.Status();
  erase();
  rows_.clear();
  int seconds = static_cast<int>(s.seconds);
  char clock[32];
  // Hours are not wrapped: 3725 s shows as 01:02:05, and 90000 s as 25:00:00.
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  Line(0, "emesig-rx live  input " + input_ + "  heard " + clock + Format("  level %.1f dBFS", s.levelDbfs));
  bool carrier = s.state != LiveStatus::State::Searching;
  Line(1, carrier ? Format("carrier %9.3f Hz   drift %+6.2f Hz/min", s.carrierHz, s.driftHzPerMin) +
                        (s.cn0Known ? Format("   C/N0 %5.1f dB-Hz", s.cn0DbHz) : "   C/N0 -")
                  : "carrier -");
  Line(2, std::string("state   ") + StateName(s.state) + "   stage " +
              (s.stage ? std::string(dsp::StageName(*s.stage)) + Format(" since %.1f s", stageSince_) : "-"));
  // The characters, newest last, each with its Eb/N0, as many as fit two rows.
  std::string text, levels;
  // Each cell is a token, a space, the Eb/N0 padded to four columns and a space, so about six
  // columns. With COLS 80 that gives (80 - 12) / 6 = 11 cells a row and 22 shown, with the oldest
  // characters left out first.
  int fit = std::max((COLS - 12) / 6, 1) * 2;
  size_t from =
      characters_.size() > static_cast<size_t>(fit) ? characters_.size() - static_cast<size_t>(fit) : 0;
  std::string row1 = "text    ", row2 = "        ";
  for (size_t i = from; i < characters_.size(); ++i) {
    const Shown& c = characters_[i];
    std::string token = c.parityOk ? CharacterToken(c.character) : "?";
    std::string cell = token + Format(" %-4.0f", c.ebN0Db);
    (i - from < static_cast<size_t>(fit / 2) ? row1 : row2) += cell + " ";
  }
  Line(3, row1);
  Line(4, row2);
  Line(5, "last    " + lastEvent_);
  // The deep row pushes the scale and the waterfall down by one: the scale sits on row 6 without
  // it and on row 7 with it.
  const int header = kHeaderRows + (deep_ ? 1 : 0);
  if (deep_) Line(6, "deep    " + deepRow_ + (deepNote_.empty() ? "" : "   " + deepNote_));
  int columns = std::max(COLS - 15, 10);
  // The word carrier replaces seven columns around the middle mark. With COLS 80, columns is 65,
  // the marks sit at 0, 32 and 64, and the label covers 28 to 34, so the scale stays 65 wide.
  std::string scale(static_cast<size_t>(columns), ' ');
  scale[0] = '|';
  scale[static_cast<size_t>(columns / 2)] = '|';
  scale[static_cast<size_t>(columns - 1)] = '|';
  Line(header - 1, "-100 Hz  " + scale.substr(0, static_cast<size_t>(columns / 2) - 4) + "carrier" +
                       scale.substr(static_cast<size_t>(columns / 2) + 3) + " +100");
  int row = header;
  for (const std::string& r : waterfall_) {
    if (row >= LINES) break;
    // Nine spaces match the width of the -100 Hz label, so each row lines up under the scale.
    Line(row++, "         " + r);
  }
  refresh();
}

}  // namespace emesig::listen
