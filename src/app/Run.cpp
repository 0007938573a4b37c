#include "app/Run.h"

#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/OutputFiles.h"
#include "common/HostSignals.h"
#include "common/Printable.h"
#include "control/Sequence.h"
#include "platform/host/LiveAudio.h"
#include "platform/host/MoonDopplerTracking.h"
#include "platform/host/PttCardSink.h"
#include "platform/host/PttKeeper.h"
#include "platform/host/QueuedCardSink.h"
#include "platform/host/ScheduleGate.h"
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

// A line that informs and changes no outcome: --quiet leaves it unsaid.
void Note(const HostOptions& options, const std::string& line) {
  if (!options.quiet) Tell(line);
}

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

// What one run owns, in the order it is made (and so unmade in reverse).
struct Station {
  std::unique_ptr<PttKeeper> keeper;
  std::optional<HostSignals> signals;
  bool interactive = false;
  std::unique_ptr<TerminalView> terminal;
  std::unique_ptr<LiveAudio> live;
  std::string audioNote;
  std::unique_ptr<ScreenFile> screenFile;
  std::unique_ptr<WavRecorder> wav;
  std::unique_ptr<QueuedCardSink> wavQueue;  // real time: the recording's I/O off the card's path
  std::unique_ptr<TimeBase> ownTime;
  std::unique_ptr<MoonDopplerTracking> tracking;
  std::unique_ptr<ScheduleGate> gate;
};

// A note for the operator: beside the live screen, or on stderr without one.
void Notice(const Station& s, const std::string& note) {
  if (s.terminal) {
    s.terminal->ShowNote(note);
  } else {
    Tell(note);
  }
}

// The transmit dial on the Moon's Doppler, before anything starts: a rig out of
// reach is refused. Each setting is logged where it does not cross the live screen.
std::optional<int> StartTracking(const HostOptions& options, Station& s) {
  if (!options.tracking) return std::nullopt;
  const bool logged = isatty(STDERR_FILENO) == 0;
  DopplerTrackingConfig config = *options.tracking;
  if (options.schedule) config.heldMoment = HeldMomentOnWallClock(*options.schedule, true);
  s.tracking = std::make_unique<MoonDopplerTracking>(config, [logged](const std::string& line) {
    if (logged) Tell(line);
  });
  if (std::string trouble = s.tracking->Start(); !trouble.empty()) {
    Tell("cannot track the Doppler through " + PttWhere(options.tracking->rig) + ": " + trouble);
    return kExitUsage;
  }
  return std::nullopt;
}

// What is refused before anything starts; the exit code, or nothing.
std::optional<int> RefuseBeforeStart(const HostOptions& options, Station& s) {
  // Virtual time waiting on a person would race ahead of the wall clock (and fill a
  // recording with hours of one stage): a terminal run in it takes its keys from a script.
  if (options.fast && options.keys.empty() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    Tell("--fast on a terminal needs --keys: virtual time would race ahead of the keys typed");
    return kExitUsage;
  }
  // A transmitter that cannot be keyed is found out before anything starts. Its keeper
  // is a process of its own, started before any thread of the run.
  if (options.ptt) {
    s.keeper = std::make_unique<PttKeeper>(*options.ptt);
    if (std::string trouble = s.keeper->Ready(); !trouble.empty()) {
      Tell("cannot reach the PTT through " + s.keeper->Where() + ": " + trouble);
      return kExitUsage;
    }
  }
  // The recording and the screen file are checked before the program starts: a run that
  // cannot keep what it makes is refused with nothing written.
  if (std::string problem = SameFileProblem(options.wavPath, options.screenPath); !problem.empty()) {
    Tell(problem);
    return kExitUsage;
  }
  return std::nullopt;
}

// A terminal curses does not know is run as no terminal: keys come from the script only.
void OpenTerminal(const HostOptions& options, Station& s) {
  s.interactive = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);
  if (!s.interactive) return;
  try {
    s.terminal = std::make_unique<TerminalView>();
  } catch (const std::runtime_error& error) {
    Note(options, std::string(error.what()) + "; running without the live screen");
    s.interactive = false;
  }
}

// Live sound needs real time: a --fast run plays nothing. Without a device the run
// goes on in real time on the wall clock, and says so outside the live screen.
// The exit code of a refusal, or nothing.
std::optional<int> StartLiveSound(const HostOptions& options, Station& s) {
  if (options.fast) {
    if (!options.audioDevice.empty() && options.audioDevice != "none") {
      s.audioNote = "--fast plays no live sound; --audio is ignored";
    }
    return std::nullopt;
  }
  if (options.audioDevice == "none") return std::nullopt;
  LiveAudioConfig liveConfig;
  liveConfig.levelDb = options.levelDb;
  s.live = std::make_unique<LiveAudio>(liveConfig);
  AudioOutput::Opened opened = s.live->Start(options.audioDevice);
  if (opened.noSuchDevice) {
    // A name the server does not know is the operator's slip: refused like any option.
    Tell(opened.trouble);
    return kExitUsage;
  }
  if (!opened.trouble.empty()) {
    s.live.reset();
    if (s.keeper && HostSignals::Pending() == 0) {
      Tell(opened.trouble + ": there is no sound to send, so the transmitter is not keyed");
      return kExitTransmitter;
    }
    if (HostSignals::Pending() == 0) s.audioNote = opened.trouble + "; going on without sound";
  }
  return std::nullopt;
}

// The screen file and the recording, opened before the start; the exit code of a
// refusal, or nothing.
std::optional<int> OpenFiles(const HostOptions& options, Station& s) {
  try {
    if (!options.screenPath.empty()) s.screenFile = std::make_unique<ScreenFile>(options.screenPath);
    if (!options.wavPath.empty()) s.wav = std::make_unique<WavRecorder>(options.wavPath);
  } catch (const std::runtime_error& error) {
    if (s.screenFile) s.screenFile->Discard();
    Tell(error.what());
    return kExitUsage;
  }
  return std::nullopt;
}

void ShowStartNotes(const HostOptions& options, const Station& s) {
  if (!s.audioNote.empty() && !s.interactive) Note(options, s.audioNote);
  if (!s.audioNote.empty() && s.terminal) s.terminal->ShowNote(s.audioNote);
  // The program takes an extended key's two codes as two key presses.
  if (s.terminal) s.terminal->ShowFirstKeyNote("arrow/function keys count as two: the next stage ends too");
}

// Bus time: virtual with --fast, the device's while live sound plays, else the wall's.
TimeBase& ChooseTime(const HostOptions& options, Station& s) {
  if (options.fast) {
    s.ownTime = std::make_unique<VirtualTime>();
  } else if (!s.live) {
    s.ownTime = std::make_unique<WallTime>();
  }
  return s.live ? s.live->Time() : *s.ownTime;
}

// Where the card's sound goes: straight from the card, or through the schedule, as
// the radio (heard in transmit periods only) or as a recording of what was sent.
void Attach(VirtualPc& pc, Station& s, CardSink& sink, bool radio) {
  if (!s.gate) return pc.AddCardSink(sink);
  if (radio) {
    s.gate->AddRadio(sink);
  } else {
    s.gate->AddRecording(sink);
  }
}

// The schedule between the card and its sinks, its bus zero on the UTC clock now.
void WireSchedule(const HostOptions& options, Station& s, VirtualPc& pc, TimeBase& time) {
  if (!options.schedule) return;
  s.gate = std::make_unique<ScheduleGate>(*options.schedule, time, UtcNowNs() - time.Now(),
                                          [&s](const std::string& line) { Notice(s, line); });
  pc.AddCardSink(*s.gate);
  Notice(s, Schedule(*options.schedule).Describe());
}

// The PTT between the card and the live sound: it plays out through the device, tells
// its notes where the operator looks, and Ctrl+Z releases it first.
void WireKeyedRadio(const HostOptions& options, Station& s, VirtualPc& pc,
                    std::unique_ptr<PttCardSink>& keyedRadio) {
  keyedRadio = std::make_unique<PttCardSink>(*s.keeper, s.live->Sink(), *options.ptt);
  // On a schedule the radio stops at each receive period's start: only the run's end closes the sound.
  keyedRadio->SetPlayOut([&live = s.live, scheduled = options.schedule.has_value()](bool closing) {
    if (closing && !scheduled) {
      live->Close();
    } else {
      live->PlayOut();
    }
  });
  keyedRadio->SetNotice([&s, &options](const std::string& note) {
    if (s.terminal) {
      s.terminal->ShowNote(note);
    } else {
      Note(options, note);
    }
  });
  Attach(pc, s, *keyedRadio, true);
  pc.SetStopHandler([&terminal = s.terminal, &keyedRadio] {
    keyedRadio->Suspend();
    if (terminal) terminal->Suspend();
    HostSignals::StopNow();
    if (terminal) terminal->Resume();
    if (HostSignals::Pending() == 0) keyedRadio->Resume();
  });
}

// A card that lapped the program played a wrong signal: the operator is told at once
// on the live screen, and at the end.
std::string RingLapNote(uint64_t laps) {
  return "the card played a part of the ring the program had not rewritten" +
         (laps > 1 ? " (" + std::to_string(laps) + " times)" : std::string()) +
         ": emesig was held up for a whole ring pass, and the signal was wrong";
}

// The card's sinks, the view and the word of a lost device.
void WirePc(const HostOptions& options, Station& s, VirtualPc& pc, std::unique_ptr<PttCardSink>& keyedRadio) {
  if (s.wav && !options.fast) s.wavQueue = std::make_unique<QueuedCardSink>(*s.wav);
  if (s.wav) Attach(pc, s, s.wavQueue ? static_cast<CardSink&>(*s.wavQueue) : *s.wav, false);
  // Options refuse --ptt without live sound, and a run without it stops before this.
  if (s.keeper && s.live) {
    WireKeyedRadio(options, s, pc, keyedRadio);
  } else if (s.live) {
    Attach(pc, s, s.live->Sink(), true);
  }
  if (s.terminal) pc.SetView(s.terminal.get());
  if (s.terminal) {
    pc.OnRingLapped([&terminal = s.terminal, &pc] { terminal->ShowNote(RingLapNote(pc.RingLaps())); });
  }
  // A device lost mid-run is told at once, not only after the run; a transmitter is
  // not left keyed with nothing to send.
  if (s.live && (s.terminal || keyedRadio)) {
    s.live->OnLost([&terminal = s.terminal, &keyedRadio](const std::string& note) {
      if (terminal) terminal->ShowNote(note);
      if (keyedRadio) keyedRadio->SoundLost("the sound device stopped playing");
    });
  }
}

// While live sound plays, the screen tells where it goes, how loud, PTT and the gaps so far.
void ShowLiveStatus(const HostOptions& options, Station& s, const PttCardSink* keyedRadio) {
  if (!s.terminal || !s.live) return;
  const std::string device = options.audioDevice.empty() ? "default" : options.audioDevice;
  char level[32];
  std::snprintf(level, sizeof level, "%g dB", options.levelDb);
  s.terminal->ShowStatus([device, level = std::string(level), keyedRadio, &live = *s.live] {
    const char* ptt = keyedRadio == nullptr ? "no PTT" : keyedRadio->Keyed() ? "PTT keyed" : "PTT off";
    return "sound " + device + "  level " + level + "  " + ptt + "  gaps " + std::to_string(live.GapsSoFar());
  });
}

// The program on the PC, to whatever ends it.
ProgramExit RunToEnd(VirtualPc& pc) {
  ResetState();
  pc.Install();
  try {
    RunProgram();
  } catch (const ProgramExit& exit) {
    return exit;
  } catch (const HostStop& stop) {
    return ProgramExit{stop.code, stop.message};
  } catch (const std::exception& error) {
    // Not the program's own end: still stop the card and give the terminal back.
    return ProgramExit{kExitInternal, std::string("internal error: ") + error.what()};
  }
}

// However the run ended, the card stops, PTT is released and the recording is
// finished; the end and what became of PTT are told in one line. The exit code.
int EndAndTell(const HostOptions& options, Station& s, VirtualPc& pc, PttCardSink* keyedRadio,
               ProgramExit ending) {
  if (keyedRadio) keyedRadio->Finish();
  pc.PowerOff();
  if (s.live) s.live->Close();  // plays out what the card played, briefly

  if (s.terminal) s.terminal->Close();
  if (!s.audioNote.empty() && s.interactive) Note(options, s.audioNote);
  if (s.live && !s.live->Trouble().empty()) Tell(s.live->Trouble());
  if (pc.RingLaps() > 0) {
    Tell(RingLapNote(pc.RingLaps()));
    if (ending.code == 0) ending.code = kExitRingLapped;
  }
  std::string endLine = !ending.message.empty() ? ending.message
                        : ending.code != 0      ? SilentEndReason(ending.code, options)
                                                : std::string();
  if (keyedRadio && !keyedRadio->Trouble().empty()) {
    endLine += (endLine.empty() ? "" : "; ") + keyedRadio->Trouble();
    if (ending.code == 0) ending.code = kExitTransmitter;
  }
  if (!endLine.empty()) Tell(endLine);
  if (s.wavQueue) s.wavQueue->Finish();  // the recording is whole before it is judged
  if (s.wav && !s.wav->Error().empty() && s.wav->Error() != ending.message) {
    Tell(s.wav->Error());
    if (ending.code == 0) ending.code = kExitUsage;
  }
  if (s.screenFile && !s.screenFile->Write(pc.Screen().Dump())) {
    Tell("cannot write the screen to " + options.screenPath);
    if (ending.code == 0) ending.code = kExitUsage;
  }
  return ending.code;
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
  Station s;
  if (std::optional<int> refused = RefuseBeforeStart(options, s)) return *refused;
  if (std::optional<int> refused = StartTracking(options, s)) return *refused;
  // With a transmitter keyed, Ctrl+Z first releases it (and stops the sound).
  s.signals.emplace(s.keeper != nullptr);
  OpenTerminal(options, s);
  if (std::optional<int> refused = StartLiveSound(options, s)) return *refused;
  if (std::optional<int> refused = OpenFiles(options, s)) return *refused;
  ShowStartNotes(options, s);
  TimeBase& time = ChooseTime(options, s);

  PcConfig config;
  config.bufferAddress = options.bufferAddress;
  config.cardPort = options.cardPort;
  config.keys = options.keys;
  config.endWhenScriptSpent = !s.interactive;
  config.idleOnlyWhileWaiting = !options.fast;
  if (!options.fast && !s.live) config.cardFifoBytes = SoundDsp::kChipFifoBytes;
  VirtualPc pc(config, time);
  std::unique_ptr<PttCardSink> keyedRadio;
  WireSchedule(options, s, pc, time);
  WirePc(options, s, pc, keyedRadio);
  ShowLiveStatus(options, s, keyedRadio.get());
  ProgramExit ending = RunToEnd(pc);
  return EndAndTell(options, s, pc, keyedRadio.get(), ending);
}

}  // namespace emesig
