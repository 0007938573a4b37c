#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>

#include "dsp/channel/PathRun.h"
#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::tools {

// The impairments' options (--impulses, --bursts, --carrier, --morse, --noise-ramp,
// --phase-noise, --ssb, --agc, --clip, --bits): each checked field by field as it
// is parsed, and written into `settings`.
void AddImpairmentOptions(CLI::App& app, dsp::ImpairmentSettings& settings);

// What the options can only be checked against together: the white noise that the
// clicks, bursts and ramp are set over (`noise`: --snr was given) and the output's
// band at `rate`. A refusal's line, or empty.
std::string RefuseImpairments(const dsp::ImpairmentSettings& settings, bool noise, int rate);

}  // namespace emesig::tools
