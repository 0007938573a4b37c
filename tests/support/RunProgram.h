#pragma once
// Runs the built emesig binary and collects what it left behind.
#include <string>
#include <vector>

namespace emesig::test {

struct ProgramRun {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
};

// Runs emesig with args (no shell involved); standard input is /dev/null.
ProgramRun RunEmesigBinary(const std::vector<std::string>& args);

// A fresh, empty directory for one test's files, removed when the object dies.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string ReadTextFile(const std::string& path);

}  // namespace emesig::test
