/*
 * Spawns the built emesig binary directly, without a shell, and waits for it to end. Standard
 * input comes from /dev/null, and standard output and error go to files in a ScratchDir. Both
 * files are read back before the ScratchDir is removed on return.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace emesig::test {

ProgramRun RunEmesigBinary(const std::vector<std::string>& args) {
  ScratchDir scratch;
  std::string outPath = scratch.Path("stdout"), errPath = scratch.Path("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argvText = {EMESIG_BINARY};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argvText's strings, so argvText must stay unchanged until the spawn is done.
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, takes EMESIG_BINARY as a path and does not search PATH.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.stdoutText = ReadTextFile(outPath);
  run.stderrText = ReadTextFile(errPath);
  return run;
}

std::string ReadTextFile(const std::string& path) {
  // Binary mode returns the bytes exactly as written, with no newline translation.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace emesig::test
