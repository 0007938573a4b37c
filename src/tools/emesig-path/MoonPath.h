#pragma once

#include <iosfwd>
#include <vector>

#include "dsp/ChannelModel.h"
#include "moon/MoonOptions.h"

namespace emesig::tools {

// --moon-info: the figures of the moment, and a warning on standard error when
// the Moon is down at either end.
void PrintMoonInfo(const moon::MoonOptions& options, bool json, std::ostream& out, std::ostream& err);

// --moon: the offset, its drift, the delay and the spread from the geometry through
// the file, and the path's changing length applied to `samples`. Throws
// moon::MoonInputError where the Moon is down (unless `belowHorizon`) or the audio
// carrier would leave the passband.
void UseMoonPath(const moon::MoonOptions& options, bool belowHorizon, bool keepSpread, double rate,
                 std::vector<double>& samples, dsp::PathSettings& settings, std::ostream& err);

}  // namespace emesig::tools
