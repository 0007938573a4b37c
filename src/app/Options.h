#pragma once
// Host options: they set up the virtual PC around the program, which itself takes none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/MoonDopplerTracking.h"
#include "platform/host/PttConfig.h"
#include "platform/host/Schedule.h"
#include "platform/pc/Keyboard.h"

namespace emesig {

// The live sound's level unless --level says otherwise: 6 dB (half the amplitude)
// below the card's full scale, which the resampled sound reaches at -0.07 dBFS, the
// clipping edge of a transmitter's audio input.
inline constexpr double kDefaultLevelDb = -6;

struct HostOptions {
  bool fast = false;                         // virtual time
  std::vector<ScriptedKey> keys;             // --keys
  std::string screenPath;                    // --screen; "-" is standard output
  std::string wavPath;                       // --wav
  std::optional<uint16_t> cardPort = 0x220;  // --card-port; nothing for a PC without a card
  uint32_t bufferAddress = 0x16080;          // --buffer-address
  std::string audioDevice;                   // --audio; "none" plays nothing, empty the default
  bool listAudio = false;                    // --list-audio
  double levelDb = kDefaultLevelDb;          // --level: live sound only, the WAV is never scaled
  std::optional<PttConfig> ptt;              // --ptt, --tx-limit, --ptt-delay: key a transmitter
  bool quiet = false;                        // --quiet: notes unsaid, errors still told

  // --moon --track-doppler: the transmit dial kept on the Moon's Doppler.
  std::optional<DopplerTrackingConfig> tracking;
  // --start-at, --period, --first: transmit and receive periods on the UTC clock.
  std::optional<ScheduleConfig> schedule;
};

struct ParsedOptions {
  HostOptions options;
  int exitCode = -1;    // >= 0: stop with this code (help shown, or refused)
  std::string message;  // what to print when stopping
};

ParsedOptions ParseHostOptions(int argc, const char* const* argv);

}  // namespace emesig
