#pragma once
// Runs the built emesig binary and collects what it left behind.
#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace emesig::test {

struct ProgramRun {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
};

// Runs emesig with args (no shell involved); standard input is /dev/null.
ProgramRun RunEmesigBinary(const std::vector<std::string>& args);

std::string ReadTextFile(const std::string& path);

}  // namespace emesig::test
