#include "app/Run.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "control/Sequence.h"
#include "platform/HostSignals.h"
#include "platform/HostStop.h"
#include "platform/LiveAudio.h"
#include "platform/PttCardSink.h"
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

// Where PTT's gate sends the card when nothing is played live: the key still follows it.
class NoRadio final : public CardSink {
 public:
  void Play(std::span<const uint8_t>) override {}
};

}  // namespace

int ListAudio() {
  std::vector<AudioDevice> devices = ListAudioDevices();
  if (devices.empty()) {
    std::fprintf(stderr, "emesig: no sound server or output device\n");
    return 1;  // nothing to list is a failure a script should see
  }
  for (const AudioDevice& device : devices) {
    std::printf("%s\t%u Hz%s\n", device.name.c_str(), device.rate, device.isDefault ? "\tdefault" : "");
  }
  return std::fflush(stdout) == 0 ? 0 : kExitUsage;
}

int RunEmesig(const HostOptions& options) {
  // Virtual time waiting on a person would race ahead of the wall clock (and fill a
  // recording with hours of one stage): a terminal run in it takes its keys from a script.
  if (options.fast && options.keys.empty() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "emesig: --fast on a terminal needs --keys: virtual time would race ahead of the keys typed\n");
    return kExitUsage;
  }
  // A transmitter that cannot be keyed is found out before anything starts.
  std::unique_ptr<PttControl> ptt;
  if (options.ptt) {
    ptt = std::make_unique<PttControl>(*options.ptt);
    std::string trouble = ptt->Connect();
    bool keyed = false;
    if (trouble.empty()) trouble = ptt->ReadPtt(keyed);
    if (!trouble.empty()) {
      std::fprintf(stderr, "emesig: cannot reach the PTT through %s: %s\n", ptt->Where().c_str(),
                   trouble.c_str());
      return kExitUsage;
    }
  }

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

  // Live sound needs real time: a --fast run plays nothing. Without a device the run
  // goes on in real time on the wall clock, and says so outside the live screen.
  std::unique_ptr<LiveAudio> live;
  std::string audioNote;
  if (options.fast) {
    if (!options.audioDevice.empty() && options.audioDevice != "none") {
      audioNote = "--fast plays no live sound; --audio is ignored";
    }
  } else if (options.audioDevice != "none") {
    live = std::make_unique<LiveAudio>();
    audioNote = live->Start(options.audioDevice);
    if (!audioNote.empty()) {
      live.reset();
      audioNote += "; going on without sound";
    }
  }
  if (!audioNote.empty() && !interactive) std::fprintf(stderr, "emesig: %s\n", audioNote.c_str());

  std::unique_ptr<TimeBase> ownTime;
  if (options.fast) {
    ownTime = std::make_unique<VirtualTime>();
  } else if (!live) {
    ownTime = std::make_unique<WallTime>();
  }
  TimeBase& time = live ? live->Time() : *ownTime;

  PcConfig config;
  config.bufferAddress = options.bufferAddress;
  config.cardPort = options.cardPort;
  config.keys = options.keys;
  config.endWhenScriptSpent = !interactive;
  VirtualPc pc(config, time);
  if (wav) pc.AddCardSink(*wav);
  NoRadio noRadio;
  std::unique_ptr<PttCardSink> keyedRadio;
  if (ptt) {
    keyedRadio = std::make_unique<PttCardSink>(*ptt, live ? live->Sink() : noRadio);
    pc.AddCardSink(*keyedRadio);
  } else if (live) {
    pc.AddCardSink(live->Sink());
  }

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
  } catch (const HostStop& stop) {
    ending = ProgramExit{stop.code, stop.message};
  } catch (const std::exception& error) {
    // Not the program's own end: still stop the card and give the terminal back.
    ending = ProgramExit{kExitInternal, std::string("internal error: ") + error.what()};
  }
  // However the run ended, the card stops, PTT is released and the recording is finished.
  if (keyedRadio) keyedRadio->Finish();
  pc.PowerOff();
  if (live) live->Close();  // silent at once, whatever the server still holds

  if (terminal) terminal->Close();
  if (!audioNote.empty() && interactive) std::fprintf(stderr, "emesig: %s\n", audioNote.c_str());
  if (live && !live->Trouble().empty()) std::fprintf(stderr, "emesig: %s\n", live->Trouble().c_str());
  if (keyedRadio && !keyedRadio->Trouble().empty()) {
    std::fprintf(stderr, "emesig: %s\n", keyedRadio->Trouble().c_str());
    if (ending.code == 0) ending.code = kExitTransmitter;
  }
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
