#pragma once
// Console, keyboard and exit, as the program's procedures use them.
#include <cstdint>
#include <string_view>

namespace emesig {

void ClearScreen();
void SetTextWindow(int left, int top, int right, int bottom);
void WriteText(std::string_view text);
void WriteChar(char c);
void WriteInteger(long long value);
void WriteFixed(double value, int width, int decimals);
void EndLine();
bool KeyWaiting();
uint8_t TakeKey();
[[noreturn]] void EndProgram(int exitCode);

}  // namespace emesig
