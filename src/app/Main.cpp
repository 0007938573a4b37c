#include <cstdio>

#include "app/Options.h"
#include "app/Run.h"

int main(int argc, char** argv) {
  emesig::ParsedOptions parsed = emesig::ParseHostOptions(argc, argv);
  if (parsed.exitCode >= 0) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  if (parsed.options.listAudio) return emesig::ListAudio();
  return emesig::RunEmesig(parsed.options);
}
