#pragma once
#include <string>

namespace emesig {

// Thrown to end the program at once, wherever it is; main() and the tests catch it.
// A message, when there is one, is the single line to show the operator.
struct ProgramExit {
  int code = 0;
  std::string message;
};

// Exit codes outside the program's own 0.
inline constexpr int kExitWriteFailure = 1;  // the DSP never became write-ready
inline constexpr int kExitRange = 3;         // a range or index check failed
inline constexpr int kExitInternal = 70;     // a fault of emesig itself, not of the program

[[noreturn]] void RangeViolation(const std::string& what, long long value, long long low, long long high);

}  // namespace emesig
