#pragma once
#include "app/Options.h"

namespace emesig {

// One whole run: builds the PC the options describe, runs the program on it, and
// returns the exit code. The terminal, when used, is given back before returning.
int RunEmesig(const HostOptions& options);

// Prints the sound devices that --audio can name, one a line, and returns the exit code.
int ListAudio();

}  // namespace emesig
