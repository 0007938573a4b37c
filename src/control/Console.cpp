/*
 * Forwards every console call to one ConsoleDevice that InstallConsole stores in a file-local
 * pointer. InstallConsole must run before any other call here, or Device throws ProgramExit with
 * kExitInternal. EndProgram also throws ProgramExit rather than exiting, so the stack unwinds up
 * to whoever catches it.
 */
#include "control/Console.h"

#include <cstdio>
#include <string>

#include "control/ConsoleDevice.h"
#include "state/ProgramExit.h"

namespace emesig {

namespace {
ConsoleDevice* gConsole = nullptr;

ConsoleDevice& Device() {
  if (gConsole == nullptr) throw ProgramExit{kExitInternal, "internal error: no console installed"};
  return *gConsole;
}
}  // namespace

void InstallConsole(ConsoleDevice& console) { gConsole = &console; }

void ClearScreen() { Device().Clear(); }

void SetTextWindow(int left, int top, int right, int bottom) { Device().SetWindow(left, top, right, bottom); }

void WriteText(std::string_view text) { Device().Write(text); }

void WriteChar(char c) { Device().Write(std::string_view(&c, 1)); }

void WriteInteger(long long value) { Device().Write(std::to_string(value)); }

void WriteFixed(double value, int width, int decimals) {
  char text[64];
  // The width pads and the decimals round: width 8 and 2 decimals turn 3.14159 into "    3.14".
  int length = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  // A negative length is a formatting failure, and 64 or more would not fit the buffer; both end
  // the program with kExitRange.
  if (length < 0 || length >= static_cast<int>(sizeof text)) {
    throw ProgramExit{kExitRange, "range error: fixed-point value too wide to print"};
  }
  Device().Write(std::string_view(text, static_cast<size_t>(length)));
}

// Each line ends with carriage return then line feed, as the device's Write expects.
void EndLine() { Device().Write("\r\n"); }

bool KeyWaiting() { return Device().KeyWaiting(); }

uint8_t TakeKey() { return Device().TakeKey(); }

void EndProgram(int exitCode) { throw ProgramExit{exitCode, {}}; }

}  // namespace emesig
