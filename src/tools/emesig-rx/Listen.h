#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "dsp/deep/DeepSearch.h"
#include "dsp/receiver/Receiver.h"
#include "moon/MoonOptions.h"
#include "platform/host/Schedule.h"

namespace emesig::listen {

struct ListenOptions {
  std::string audio;  // the sound input to decode live
  bool listAudio = false;
  std::string record;          // keep what was heard, as 16-bit WAV
  bool replay = false;         // FILE through the live path, in the audio's own time
  double durationSeconds = 0;  // 0: until a signal ends the run
  bool deep = false;           // the deep search beside the decode, once a minute
  dsp::DeepSearchSettings deepSearch;
  std::string trackDoppler, rig;            // the receive dial on the Moon's Doppler through rigctld
  const moon::MoonOptions* moon = nullptr;  // the stations and the band, for --track-doppler
  std::string startAt, period, first;       // a schedule: decode in its receive periods only
  bool noQsyTx = false;                     // the rig cannot move while transmitting
  bool Live() const { return !audio.empty() || listAudio || replay; }
};

// --audio, --list-audio, --record, --replay, --track-doppler, --rig and the schedule's
// --start-at, --period, --first and --rig-no-qsy-tx (--duration is the tool's own).
void AddListenOptions(CLI::App& app, ListenOptions& options);

// Exit codes of a live run beyond the tool's own (0 the code heard, 1 not, 2 a bad
// option; with the deep search 0 when its search of the whole run detected, 1 not).
inline constexpr int kOutputFailed = 3;  // the recording or the event lines could not be written
inline constexpr int kNoSound = 4;       // no sound server, one that does not answer, or the input lost

// Why the command line cannot run as given (options that do not go together), or "".
std::string Refusal(const CLI::App& app, const ListenOptions& options, bool haveFile);

int ListAudio(const char* tool);
int Listen(const char* tool, const ListenOptions& options, const dsp::ReceiverSettings& settings);
int Replay(const char* tool, const std::string& file, const ListenOptions& options,
           const dsp::ReceiverSettings& settings);

}  // namespace emesig::listen
