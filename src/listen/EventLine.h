#pragma once

#include <string>

#include "listen/LiveDecoder.h"
#include "listen/LiveDeepSearch.h"

namespace emesig::listen {

// The UTC time of day of now, to the millisecond: 2026-12-16T18:30:01.250Z.
std::string UtcNow();

// One event as one line, fields separated by single spaces: the wall-clock time it
// was told, the audio heard by then (s), the kind, then key=value fields:
//   ... 41.250 carrier hz=961.538 drift=+0.12
//   ... 52.000 stage name=keying at=47.316
//   ... 57.750 character char=R parity=ok at=52.133 ebn0=14.2 corr=9.31 margin=6.02 bits=01001010
//   ... 98.250 lost hz=961.540
// A character's byte is written as a printable ASCII letter or \xNN (space included).
std::string FormatEvent(const LiveEvent& event, const std::string& wallTime);

// A deep search's result: the minutes it searched, whether this is the search of
// the whole run, its statistic (sigma), false-alarm probability and tries, and its
// best carrier, offset from 961.5 Hz, drift (Hz/min), chip clock (ppm) and R start (s):
//   ... 120.000 deep minutes=2.00 whole=no detected=yes statistic=18.77 pfa=1.08e-07
//       tries=9.23e+06 hz=978.553 offset=+16.991 drift=+0.302 clock=+0.0 start=3.195
// `capped=yes` follows when the audio searched stopped at the search's limit.
std::string FormatDeep(const DeepReport& report, const std::string& wallTime);

// The closing line: ... end heard=60.000 characters=12 text=RORORO (same escapes).
std::string FormatEnd(double heardSeconds, int characters, const std::string& text,
                      const std::string& wallTime);

// A decoded byte as the lines write it.
std::string CharacterToken(char c);

}  // namespace emesig::listen
