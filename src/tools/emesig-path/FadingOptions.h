#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "dsp/channel/ChannelModel.h"

namespace emesig::tools {

// The fading's options as typed, and what the checks need to know of them.
struct FadingCommand {
  std::string model, spreadIs = "fwhm", taps, preset;
  double spread = 0;
  CLI::Option* spreadOption = nullptr;
  CLI::Option* modelOption = nullptr;
  CLI::Option* kFactorOption = nullptr;
  CLI::Option* spreadIsOption = nullptr;
  CLI::Option* tapsOption = nullptr;
  CLI::Option* presetOption = nullptr;
};

// --doppler-spread, --fading, --k-factor, --spread-is, --taps and --preset.
void DeclareFadingOptions(CLI::App& app, FadingCommand& c, dsp::PathSettings& settings);

// The fading's options checked and set in `settings`, every spread as its half-power
// width; a refusal's line, or empty. Under --moon the path's spread may come later.
std::string SetFadingOptions(const FadingCommand& c, bool moonPath, dsp::PathSettings& settings);

}  // namespace emesig::tools
