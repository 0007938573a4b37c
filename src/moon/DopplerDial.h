#pragma once

#include <string_view>

#include "moon/PathFigures.h"

namespace emesig::moon {

// How a station's dials follow the Moon's Doppler:
//  full  - transmit on the nominal frequency; receive where the other station's
//          signal, sent on it too, arrives (the whole path's Doppler);
//  moon  - constant frequency on the Moon: transmit low or high by the up leg's
//          Doppler so the signal reaches the Moon on the nominal frequency, and
//          receive off it by the down leg's, each from this station's own leg;
//  echo  - transmit on the nominal frequency, receive this station's own echo.
enum class TrackMode { kFull, kOnMoon, kOwnEcho };

// "full", "moon" or "echo"; otherwise MoonInputError.
TrackMode ParseTrackMode(std::string_view text);

struct DialFrequencies {
  double txHz = 0, rxHz = 0;
};

// The dials of one station of the query (the transmitter when `atTx`, else the
// receiver; the other station is the far end) at the moment `at`, in Hz.
DialFrequencies DialsAt(const PathQuery& query, bool atTx, TrackMode mode, const UtcInstant& at);

}  // namespace emesig::moon
