#pragma once

#include <iosfwd>
#include <memory>

#include "dsp/channel/ChannelModel.h"
#include "dsp/channel/PathRun.h"
#include "moon/MoonOptions.h"
#include "moon/MoonProfile.h"

namespace emesig::tools {

// --moon-info: the figures of the moment, and a warning on standard error when
// the Moon is down at either end.
void PrintMoonInfo(const moon::MoonOptions& options, bool json, std::ostream& out, std::ostream& err);

// --moon for a recording of `seconds`, sampled at `rate`: the offset (varying through
// the file), the delay and the spread in `settings`, from the geometry; the stage
// returned follows the path's changing length ahead of the rest of the path. Throws
// moon::MoonInputError where the Moon is down (unless `belowHorizon`) or the audio
// carrier would leave the passband.
std::unique_ptr<dsp::PathStage> PlanMoonPath(const moon::MoonOptions& options, bool belowHorizon,
                                             bool keepSpread, double rate, double seconds,
                                             dsp::PathSettings& settings, std::ostream& err);

}  // namespace emesig::tools
