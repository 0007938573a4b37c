#pragma once
// The program's one way to the PC's text screen and keyboard.
#include <cstdint>
#include <string_view>

namespace emesig {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  virtual void Clear() = 0;
  virtual void SetWindow(int left, int top, int right, int bottom) = 0;
  // Text at the cursor; '\r' and '\n' are carriage return and line feed.
  virtual void Write(std::string_view text) = 0;
  virtual bool KeyWaiting() = 0;
  // Waits for a key code if none waits, and consumes one.
  virtual uint8_t TakeKey() = 0;
};

void InstallConsole(ConsoleDevice& console);

}  // namespace emesig
