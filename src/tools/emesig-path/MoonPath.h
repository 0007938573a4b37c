#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <memory>
#include <string>

#include "dsp/channel/ChannelModel.h"
#include "dsp/channel/PathRun.h"
#include "moon/MoonOptions.h"
#include "moon/MoonProfile.h"

namespace emesig::tools {

// The planning side of the Moon: a sky map for the sky temperature, and the
// common windows over days.
struct PlanningOptions {
  std::string skyMap;
  bool windows = false;
  std::string from;
  double days = 1;
  double minElevationDeg = 0;
  CLI::Option* windowsFlag = nullptr;
};

// --sky-map, --moon-windows, --from, --days, --min-elevation.
void DeclarePlanningOptions(CLI::App& app, PlanningOptions& options);

// --moon-info: the figures of the moment, and a warning on standard error when
// the Moon is down at either end.
void PrintMoonInfo(const moon::MoonOptions& options, const PlanningOptions& planning, bool json,
                   std::ostream& out, std::ostream& err);

// --moon-windows: the common windows of --tx and --rx (or --tx alone) as a table or JSON.
void PrintMoonWindows(const moon::MoonOptions& options, const PlanningOptions& planning, bool json,
                      std::ostream& out);

// --moon for a recording of `seconds`, sampled at `rate`: the offset (varying through
// the file), the delay and the spread in `settings`, from the geometry; the stage
// returned follows the path's changing length ahead of the rest of the path. Throws
// moon::MoonInputError where the Moon is down (unless `belowHorizon`) or the audio
// carrier would leave the passband.
std::unique_ptr<dsp::PathStage> PlanMoonPath(const moon::MoonOptions& options, bool belowHorizon,
                                             bool keepSpread, double rate, double seconds,
                                             dsp::PathSettings& settings, std::ostream& err);

}  // namespace emesig::tools
