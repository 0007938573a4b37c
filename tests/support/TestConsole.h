#pragma once
// A console for tests: the real 80×25 screen model, keys pressed by the test.
#include <cstdint>
#include <deque>
#include <functional>

#include "control/ConsoleDevice.h"
#include "platform/pc/TextScreen.h"

namespace emesig::test {

class TestConsole final : public ConsoleDevice {
 public:
  void Clear() override { screen.Clear(); }
  void SetWindow(int left, int top, int right, int bottom) override {
    screen.SetWindow(left, top, right, bottom);
  }
  void Write(std::string_view text) override { screen.Write(text); }
  bool KeyWaiting() override;
  uint8_t TakeKey() override;

  void Press(std::initializer_list<uint8_t> codes) { keys.insert(keys.end(), codes); }

  TextScreen screen;
  std::deque<uint8_t> keys;
  int keyTests = 0;  // calls of KeyWaiting so far
  // Runs before every key test, with the number of that test (from 1).
  std::function<void(int)> beforeKeyTest;
};

}  // namespace emesig::test
