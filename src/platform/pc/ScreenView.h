#pragma once
// Somewhere the screen is shown live and keys are typed: a terminal, or nothing.
#include "platform/pc/Keyboard.h"
#include "platform/pc/TextScreen.h"

namespace emesig {

class ScreenView {
 public:
  virtual ~ScreenView() = default;
  virtual void Show(const TextScreen& screen) = 0;
  // Hands every key typed since the last call to keyboard; never waits.
  virtual void PollKeys(Keyboard& keyboard) = 0;
};

}  // namespace emesig
