#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "moon/DialCorrection.h"
#include "moon/MoonReport.h"
#include "moon/PathFigures.h"

namespace emesig::moon {

// The options that put the Moon in a tool: when, who, which band, and how the
// receiver's dial meets the Doppler. Shared by the channel and the receiver.
struct MoonOptions {
  std::string at, tx, rx;
  double mhz = 0;
  std::string dial = "none";
  std::vector<CLI::Option*> added;
  const CLI::App* app = nullptr;

  // Whether any was typed on the command line: the tool refuses them without the Moon
  // switched on. The settings file may hold them for a station's every run.
  bool AnyGiven() const;
};

// --at, --tx, --rx, --mhz, --dial-correction.
void AddMoonOptions(CLI::App& app, MoonOptions& options);

// Checked query and names; throws MoonInputError with what is wrong or missing.
PathQuery ResolveQuery(const MoonOptions& options);
ReportNames NamesOf(const MoonOptions& options);

}  // namespace emesig::moon
