#include "app/Run.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "control/Sequence.h"
#include "platform/HostSignals.h"
#include "platform/PcAudio.h"
#include "platform/TerminalView.h"
#include "platform/VirtualPc.h"
#include "platform/WavRecorder.h"
#include "state/ProgramExit.h"
#include "state/State.h"

namespace emesig {

namespace {

bool WriteScreenFile(const std::string& path, const TextScreen& screen) {
  if (path == "-") {
    std::fputs(screen.Dump().c_str(), stdout);
    return std::fflush(stdout) == 0;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << screen.Dump();
  return static_cast<bool>(file.flush());
}

}  // namespace

int RunEmesig(const HostOptions& options) {
  // A recording that cannot be made is refused before the program starts.
  std::unique_ptr<WavRecorder> wav;
  if (!options.wavPath.empty()) {
    try {
      wav = std::make_unique<WavRecorder>(options.wavPath);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "emesig: %s\n", error.what());
      return kExitUsage;
    }
  }

  HostSignals signals;
  const bool interactive = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

  std::unique_ptr<TimeBase> time;
  if (options.fast) {
    time = std::make_unique<VirtualTime>();
  } else {
    time = std::make_unique<WallTime>();
  }

  Keyboard keyboard;
  keyboard.Schedule(options.keys);

  PcConfig config;
  config.bufferAddress = options.bufferAddress;
  config.endWhenScriptSpent = !interactive;
  VirtualPc pc(config, *time, keyboard);
  PcAudio audio(pc, options.cardPort);
  if (wav) audio.AddSink(*wav);

  std::unique_ptr<TerminalView> terminal;
  if (interactive) {
    terminal = std::make_unique<TerminalView>();
    pc.SetView(terminal.get());
  }

  ResetState();
  pc.Install();
  ProgramExit ending;
  try {
    RunProgram();
  } catch (const ProgramExit& exit) {
    ending = exit;
  }
  // However the run ended, the card stops and the recording is finished.
  audio.Shutdown();

  if (terminal) terminal->Close();
  if (!ending.message.empty()) std::fprintf(stderr, "emesig: %s\n", ending.message.c_str());
  if (wav && !wav->Error().empty()) {
    std::fprintf(stderr, "emesig: %s\n", wav->Error().c_str());
    if (ending.code == 0) ending.code = kExitUsage;
  }
  if (!options.screenPath.empty() && !WriteScreenFile(options.screenPath, pc.Screen())) {
    std::fprintf(stderr, "emesig: cannot write the screen to %s\n", options.screenPath.c_str());
    if (ending.code == 0) ending.code = kExitUsage;
  }
  return ending.code;
}

}  // namespace emesig
