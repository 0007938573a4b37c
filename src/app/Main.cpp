#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "app/Options.h"
#include "app/Run.h"
#include "common/Printable.h"
#include "state/ProgramExit.h"

namespace {

// A standard stream started closed would be the next file opened: the recording would
// take messages or the screen. Hold each closed one open instead: input on /dev/null,
// output on /dev/full, so a screen written to a closed standard output fails as on a
// full disk rather than vanishing.
bool KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = fd == STDIN_FILENO ? open("/dev/null", O_RDONLY) : open("/dev/full", O_WRONLY);
    if (opened != fd) return false;  // the lowest free descriptor is fd, so this cannot be
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!KeepStandardStreamsOpen()) return emesig::kExitInternal;
  try {
    emesig::ParsedOptions parsed = emesig::ParseHostOptions(argc, argv);
    if (parsed.exitCode >= 0) {
      std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
      return parsed.exitCode;
    }
    if (parsed.options.listAudio) return emesig::ListAudio();
    return emesig::RunEmesig(parsed.options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "emesig: internal error: %s\n", emesig::Printable(error.what()).c_str());
    return emesig::kExitInternal;
  }
}
