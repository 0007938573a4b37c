#pragma once
// The live 80×25 screen and the keyboard, on the terminal that runs emesig.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/ScreenView.h"

struct screen;

namespace emesig {

class TerminalView final : public ScreenView {
 public:
  // Takes over the terminal (curses mode) until destroyed. Throws std::runtime_error
  // with a one-line reason when the terminal type is unknown, before touching it.
  TerminalView();
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void Show(const TextScreen& screen) override;
  void PollKeys(Keyboard& keyboard) override;

  // A one-line note beside the PC's screen while the run goes on: on the row below it
  // when the terminal has one, otherwise in the terminal's status line or title.
  // Control characters are shown escaped; an empty text clears the note.
  void ShowNote(std::string_view text);
  // A note for until the first key is typed; any note from ShowNote goes before it.
  void ShowFirstKeyNote(std::string_view text);
  // A status line asked of `status` as the run goes on (at each key poll): on the row
  // below the PC's screen when the terminal has one to spare (a note takes the first),
  // otherwise in the terminal's status line or title while no note is there.
  void ShowStatus(std::function<std::string()> status);

  // Gives the terminal back; the last screen shown is printed so it stays visible.
  void Close();
  // Hands the terminal back for a while (the run is about to be stopped), and takes it
  // again with the screen redrawn.
  void Suspend();
  void Resume();

 private:
  void Draw();
  static int WindowStart(int cursor, int count, int total);
  void ShowTitle(const std::string& text);

  screen* terminal_ = nullptr;
  bool open_ = false;
  std::string note_;
  std::string firstKeyNote_;
  std::function<std::string()> status_;
  std::string statusText_;
  std::string title_;        // what the status line or title shows now
  bool titleSaved_ = false;  // the title was pushed and must be given back
  const TextScreen* screen_ = nullptr;
  int64_t lastPollNs_ = 0;
};

// The PC key codes for a curses key, or nothing for a key the PC has no code for.
KeyCodes PcKeyForCurses(int key);

}  // namespace emesig
