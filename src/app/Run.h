#pragma once
#include "app/Options.h"

namespace emesig {

// One whole run: builds the PC the options describe, runs the program on it, and
// returns the exit code. The terminal, when used, is given back before returning.
int RunEmesig(const HostOptions& options);

}  // namespace emesig
