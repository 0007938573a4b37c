#pragma once
// Ends a run from outside the program: a host signal, a key script that is spent.
// The PC throws it from inside a port access or key test; the host catches it.
#include <string>

namespace emesig {

struct HostStop {
  int code = 0;
  std::string message;  // the single line to show the operator, when there is one
};

// Exit codes of the host, beside the program's own.
inline constexpr int kExitUsage = 2;          // a bad host option, refused before the start
inline constexpr int kExitKeysExhausted = 4;  // a key script that can never end the run
inline constexpr int kExitSignalBase = 128;   // plus the signal's number

}  // namespace emesig
