// Renders one hour of the whole program's signal in virtual time and reports the
// speed as times real time. Usage: RenderHour [seconds of signal, default 3600]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 3600;
  // The keys are 1, 2 and 3 seconds and then the chosen length, so the length must come after the
  // third key.
  if (seconds < 4) {
    std::fprintf(stderr, "RenderHour: the signal must last at least 4 s\n");
    return 2;
  }
  std::filesystem::path wav = std::filesystem::temp_directory_path() / "emesig-render-hour.wav";
  // Both paths are wrapped in single quotes so that spaces in them reach emesig intact through the
  // shell.
  std::string command = std::string("'") + EMESIG_BINARY + "' --fast --keys 1,2,3," +
                        std::to_string(seconds) + " --wav '" + wav.string() + "'";

  // The fastest of three runs is reported, so a run slowed by other work on the host counts for
  // less.
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // std::system returns a wait status: a run killed by a signal or exiting non-zero ends the
    // benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "RenderHour: emesig failed (%d)\n", status);
      return 1;
    }
    std::printf("run %d: %d s of signal in %.3f s = %.0fx real time\n", run + 1, seconds, elapsed,
                seconds / elapsed);
    if (elapsed < best) best = elapsed;
  }
  // Every run overwrites the same file, so this is the last run's size.
  auto bytes = std::filesystem::file_size(wav);
  std::printf("best: %.0fx real time (%.3f s for %d s, WAV %.1f MB)\n", seconds / best, best, seconds,
              bytes / 1e6);
  std::filesystem::remove(wav);
  return 0;
}
