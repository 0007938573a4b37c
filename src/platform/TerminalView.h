#pragma once
// The live 80×25 screen and the keyboard, on the terminal that runs emesig.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ScreenView.h"

namespace emesig {

class TerminalView final : public ScreenView {
 public:
  // Takes over the terminal (curses mode) until destroyed.
  TerminalView();
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void Show(const TextScreen& screen) override;
  void PollKeys(Keyboard& keyboard) override;

  // A line for the operator outside the PC's screen (below it), shown while the run goes on.
  void ShowNote(std::string_view text);

  // Gives the terminal back; the last screen shown is printed so it stays visible.
  void Close();

 private:
  void Draw();

  bool open_ = false;
  const TextScreen* screen_ = nullptr;
  std::string note_;
  int64_t lastPollNs_ = 0;
};

// The PC key codes for a curses key, or nothing for a key the PC has no code for.
KeyCodes PcKeyForCurses(int key);

}  // namespace emesig
