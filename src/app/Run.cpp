#include "app/Run.h"

#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/OutputFiles.h"
#include "common/HostSignals.h"
#include "common/Printable.h"
#include "control/Sequence.h"
#include "platform/host/LiveAudio.h"
#include "platform/host/PttCardSink.h"
#include "platform/host/PttKeeper.h"
#include "platform/host/TerminalView.h"
#include "platform/host/WavRecorder.h"
#include "platform/pc/HostStop.h"
#include "platform/pc/VirtualPc.h"
#include "state/ProgramExit.h"
#include "state/State.h"

namespace emesig {

namespace {

// One line for the operator; whatever came from outside is shown escaped.
void Tell(const std::string& line) { std::fprintf(stderr, "emesig: %s\n", Printable(line).c_str()); }

// The reason for an end the program itself gives no words for.
std::string SilentEndReason(int code, const HostOptions& options) {
  if (code == kExitWriteFailure) {
    if (!options.cardPort) return "WPORT failure: there is no sound card (--card-port none)";
    char port[8];
    std::snprintf(port, sizeof port, "%X", *options.cardPort);
    return std::string("WPORT failure: the sound card at port ") + port + " never became ready";
  }
  if (code > kExitSignalBase && code < kExitSignalBase + 65) {
    const char* name = sigabbrev_np(code - kExitSignalBase);
    return std::string("stopped by SIG") +
           (name != nullptr ? name : std::to_string(code - kExitSignalBase).c_str());
  }
  return "the program ended with exit code " + std::to_string(code);
}

}  // namespace

int ListAudio() {
  AudioDeviceList list = ListAudioDevices();
  if (!list.trouble.empty()) {
    Tell(list.trouble);
    return 1;  // nothing to list is a failure a script should see
  }
  for (const AudioDevice& device : list.devices) {
    std::printf("%s\t%u Hz%s\n", Printable(device.name).c_str(), device.rate,
                device.isDefault ? "\tdefault" : "");
  }
  if (std::fflush(stdout) == 0) return 0;
  Tell("cannot write the device list to standard output");
  return kExitUsage;
}

int RunEmesig(const HostOptions& options) {
  // Virtual time waiting on a person would race ahead of the wall clock (and fill a
  // recording with hours of one stage): a terminal run in it takes its keys from a script.
  if (options.fast && options.keys.empty() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    Tell("--fast on a terminal needs --keys: virtual time would race ahead of the keys typed");
    return kExitUsage;
  }
  // A transmitter that cannot be keyed is found out before anything starts. Its keeper
  // is a process of its own, started before any thread of the run.
  std::unique_ptr<PttKeeper> keeper;
  if (options.ptt) {
    keeper = std::make_unique<PttKeeper>(*options.ptt);
    if (std::string trouble = keeper->Ready(); !trouble.empty()) {
      Tell("cannot reach the PTT through " + keeper->Where() + ": " + trouble);
      return kExitUsage;
    }
  }

  // The recording and the screen file are checked before the program starts: a run that
  // cannot keep what it makes is refused with nothing written.
  if (std::string problem = SameFileProblem(options.wavPath, options.screenPath); !problem.empty()) {
    Tell(problem);
    return kExitUsage;
  }
  // With a transmitter keyed, Ctrl+Z first releases it (and stops the sound).
  HostSignals signals(keeper != nullptr);
  bool interactive = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

  // A terminal curses does not know is run as no terminal: keys come from the script only.
  std::unique_ptr<TerminalView> terminal;
  if (interactive) {
    try {
      terminal = std::make_unique<TerminalView>();
    } catch (const std::runtime_error& error) {
      Tell(std::string(error.what()) + "; running without the live screen");
      interactive = false;
    }
  }

  // Live sound needs real time: a --fast run plays nothing. Without a device the run
  // goes on in real time on the wall clock, and says so outside the live screen.
  std::unique_ptr<LiveAudio> live;
  std::string audioNote;
  if (options.fast) {
    if (!options.audioDevice.empty() && options.audioDevice != "none") {
      audioNote = "--fast plays no live sound; --audio is ignored";
    }
  } else if (options.audioDevice != "none") {
    LiveAudioConfig liveConfig;
    liveConfig.levelDb = options.levelDb;
    live = std::make_unique<LiveAudio>(liveConfig);
    AudioOutput::Opened opened = live->Start(options.audioDevice);
    if (opened.noSuchDevice) {
      // A name the server does not know is the operator's slip: refused like any option.
      Tell(opened.trouble);
      return kExitUsage;
    }
    if (!opened.trouble.empty()) {
      live.reset();
      if (keeper && HostSignals::Pending() == 0) {
        Tell(opened.trouble + ": there is no sound to send, so the transmitter is not keyed");
        return kExitTransmitter;
      }
      if (HostSignals::Pending() == 0) audioNote = opened.trouble + "; going on without sound";
    }
  }

  std::unique_ptr<ScreenFile> screenFile;
  std::unique_ptr<WavRecorder> wav;
  try {
    if (!options.screenPath.empty()) screenFile = std::make_unique<ScreenFile>(options.screenPath);
    if (!options.wavPath.empty()) wav = std::make_unique<WavRecorder>(options.wavPath);
  } catch (const std::runtime_error& error) {
    if (screenFile) screenFile->Discard();
    Tell(error.what());
    return kExitUsage;
  }

  if (!audioNote.empty() && !interactive) Tell(audioNote);
  if (!audioNote.empty() && terminal) terminal->ShowNote(audioNote);
  // The program takes an extended key's two codes as two key presses.
  if (terminal) terminal->ShowFirstKeyNote("arrow/function keys count as two: the next stage ends too");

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
  // Options refuse --ptt without live sound, and a run without it stops above.
  std::unique_ptr<PttCardSink> keyedRadio;
  if (keeper && live) {
    keyedRadio = std::make_unique<PttCardSink>(*keeper, live->Sink(), *options.ptt);
    keyedRadio->SetPlayOut([&live](bool closing) {
      if (closing) {
        live->Close();
      } else {
        live->PlayOut();
      }
    });
    keyedRadio->SetNotice([&terminal](const std::string& note) {
      if (terminal) {
        terminal->ShowNote(note);
      } else {
        Tell(note);
      }
    });
    pc.AddCardSink(*keyedRadio);
    pc.SetStopHandler([&terminal, &keyedRadio] {
      keyedRadio->Suspend();
      if (terminal) terminal->Suspend();
      HostSignals::StopNow();
      if (terminal) terminal->Resume();
      if (HostSignals::Pending() == 0) keyedRadio->Resume();
    });
  } else if (live) {
    pc.AddCardSink(live->Sink());
  }
  if (terminal) pc.SetView(terminal.get());
  // A device lost mid-run is told at once, not only after the run; a transmitter is
  // not left keyed with nothing to send.
  if (live && (terminal || keyedRadio)) {
    live->OnLost([&terminal, &keyedRadio](const std::string& note) {
      if (terminal) terminal->ShowNote(note);
      if (keyedRadio) keyedRadio->SoundLost("the sound device stopped playing");
    });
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
  if (live) live->Close();  // plays out what the card played, briefly

  if (terminal) terminal->Close();
  if (!audioNote.empty() && interactive) Tell(audioNote);
  if (live && !live->Trouble().empty()) Tell(live->Trouble());
  // The end and what became of PTT are told in one line.
  std::string endLine = !ending.message.empty() ? ending.message
                        : ending.code != 0      ? SilentEndReason(ending.code, options)
                                                : std::string();
  if (keyedRadio && !keyedRadio->Trouble().empty()) {
    endLine += (endLine.empty() ? "" : "; ") + keyedRadio->Trouble();
    if (ending.code == 0) ending.code = kExitTransmitter;
  }
  if (!endLine.empty()) Tell(endLine);
  if (wav && !wav->Error().empty()) {
    Tell(wav->Error());
    if (ending.code == 0) ending.code = kExitUsage;
  }
  if (screenFile && !screenFile->Write(pc.Screen().Dump())) {
    Tell("cannot write the screen to " + options.screenPath);
    if (ending.code == 0) ending.code = kExitUsage;
  }
  return ending.code;
}

}  // namespace emesig
