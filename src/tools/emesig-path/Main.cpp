// emesig-path: what a station records after an EME path, from any audio file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Version.h"
#include "dsp/channel/ChannelModel.h"
#include "dsp/channel/PathRun.h"
#include "dsp/core/AudioFile.h"
#include "help/HelpFormatter.h"
#include "tools/CommandLine.h"
#include "tools/emesig-path/MoonPath.h"

namespace emesig {
namespace {

constexpr const char* kTool = "emesig-path";

constexpr const char* kDescription =
    "emesig-path: applies an Earth-Moon-Earth path to a recording (emesig's 8-bit WAV first of all) and "
    "writes "
    "what a station would record, 16-bit PCM, block by block in constant memory.\n"
    "The path, in order: carrier offset and drift (a frequency shift of the analytic signal), fading, the "
    "delay "
    "(heard as leading noise), the recording card's clock (a true band-limited resampling: a card fast by "
    "PPM "
    "takes rate*(1+PPM/1e6) samples a second while its file says rate), then white Gaussian noise over the "
    "whole "
    "output, silent parts and the delay included.\n"
    "--snr is the convention of weak-signal amateurs: the signal's power where it is present (10 ms blocks "
    "within "
    "10 dB of the loudest) over the noise power in 2500 Hz of the output file's band.\n"
    "Fading: gauss is a complex Gaussian gain whose Doppler spectrum is a Gaussian of the --doppler-spread "
    "width "
    "(full width at half power), unit mean power; rician adds a steady part, --k-factor dB stronger than "
    "that "
    "scattered part, the two together at unit power.\n"
    "IN or OUT '-' is standard input or output (into a file WAV, into a pipe Sun AU); a pipe is read once "
    "and "
    "kept in a temporary file for the level measurement.";

constexpr const char* kExamples =
    "Examples:\n"
    "  20 dB below the noise in 2500 Hz, 37 Hz off, drifting 1 Hz a minute, 2.5 s late:\n"
    "    $ emesig-path tx.wav rx.wav --snr -20 --offset 37 --drift 1 --delay 2.5\n"
    "  Libration fading 3 Hz wide, into a pipe to the receiver:\n"
    "    $ emesig-path tx.wav - --snr -15 --doppler-spread 3 | emesig-rx --text -\n"
    "  An echo off the Moon at 144 MHz, heard back at JO62, the time in UTC:\n"
    "    $ emesig-path tx.wav rx.wav --moon --at 2026-12-20T21:00 --tx JO62 --mhz 144\n";

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0   written\n"
    "  2   a bad option or input, or an output that cannot be written\n"
    "  70  a fault of emesig-path itself, out of memory included";

// The command line: the run's config, the modes and what the checks need to know.
struct PathCommand {
  dsp::PathRunConfig config;
  std::string fading;
  double snr = 0;
  bool moonInfo = false, moonPath = false, json = false, belowHorizon = false;
  bool quiet = false;
  moon::MoonOptions moon;
  CLI::Option* snrOption = nullptr;
  CLI::Option* spread = nullptr;
  CLI::Option* model = nullptr;
  CLI::Option* kFactor = nullptr;
};

// Files, level, offset, fading, delay, clock and seed.
void DeclarePathOptions(CLI::App& app, PathCommand& c) {
  dsp::PathSettings& settings = c.config.settings;
  app.add_option("IN", c.config.in, "Input audio file, or - for standard input (not with --moon-info)")
      ->check(tools::NonEmpty());
  app.add_option("OUT", c.config.out,
                 "Output file (WAV; .flac, .aiff or .au by name), or - for standard output")
      ->check(tools::NonEmpty());
  c.snrOption =
      app.add_option("--snr", c.snr, "Signal over noise in 2500 Hz, -60 to 60 dB (default: no noise)")
          ->type_name("DB")
          ->check(tools::Finite(-60, 60));
  app.add_option("--rate", c.config.rate, "Output sample rate, 8000 to 192000 Hz (default 12000)")
      ->type_name("HZ")
      ->check(CLI::Range(8000, 192000));
  app.add_option("--offset", settings.offsetHz, "Carrier frequency offset, -1000 to 1000 Hz")
      ->type_name("HZ")
      ->check(tools::Finite(-1000, 1000));
  app.add_option("--drift", settings.driftHzPerMin, "Frequency drift, -60 to 60 Hz per minute")
      ->type_name("HZ_PER_MIN")
      ->check(tools::Finite(-60, 60));
  c.spread =
      app.add_option("--doppler-spread", settings.dopplerSpreadHz,
                     "Libration fading: width of the Doppler spectrum, 0 (none) or 0.01 to 100 Hz")
          ->type_name("HZ")
          ->check(tools::Finite(0, 100) & CLI::Validator(
                                              [](std::string& text) -> std::string {
                                                double v = std::strtod(text.c_str(), nullptr);
                                                return v > 0 && v < 0.01 ? "below 0.01 Hz (0 for none)" : "";
                                              },
                                              ""));
  c.model =
      app.add_option("--fading", c.fading, "Fading model with --doppler-spread: gauss (default) or rician")
          ->type_name("MODEL")
          ->check(CLI::IsMember({"gauss", "rician"}))
          ->needs(c.spread);
  c.kFactor = app.add_option("--k-factor", settings.ricianKDb,
                             "Rician: steady over scattered power, -30 to 40 dB (default 6)")
                  ->type_name("DB")
                  ->check(tools::Finite(-30, 40));
  app.add_option("--delay", settings.delaySeconds, "Path delay, 0 to 60 s (about 2.5 for the Moon)")
      ->type_name("SECONDS")
      ->check(tools::Finite(0, 60));
  app.add_option("--clock-ppm", settings.clockPpm, "Recording card's sample clock offset, -1000 to 1000 ppm")
      ->type_name("PPM")
      ->check(tools::Finite(-1000, 1000));
  app.add_option("--seed", settings.seed,
                 "Seed of the noise and the fading (same seed, same file; default 1)")
      ->type_name("N")
      ->check(tools::Unsigned64());
  app.add_flag("--quiet", c.quiet, "Show no progress line (one is shown on a terminal for long work)");
}

// --moon-info and --moon with the Moon's own options; declared after the path's,
// which --moon excludes.
void DeclareMoonOptions(CLI::App& app, PathCommand& c) {
  auto* infoFlag =
      app.add_flag("--moon-info", c.moonInfo,
                   "Print the Moon's Doppler, drift, delay, spread and look angles for --at, --tx, "
                   "--rx and --mhz, and exit");
  auto* moonFlag =
      app.add_flag("--moon", c.moonPath,
                   "Offset, drift, delay and spread from the Moon's geometry for --at (the file's "
                   "start), --tx, --rx and --mhz, varying through the file")
          ->excludes(infoFlag)
          ->excludes("--offset")
          ->excludes("--drift")
          ->excludes("--delay");
  app.add_flag("--json", c.json, "With --moon-info: one JSON document")->needs(infoFlag);
  app.add_flag("--below-horizon", c.belowHorizon,
               "With --moon: simulate even where the Moon is down at either end")
      ->needs(moonFlag);
  moon::AddMoonOptions(app, c.moon);
}

// The Moon's options, for either mode; a refusal's exit code, or nothing.
std::optional<int> RefuseMoonOptions(const PathCommand& c) {
  try {
    if (c.moon.AnyGiven() && !c.moonInfo && !c.moonPath)
      throw moon::MoonInputError(
          "--at, --tx, --rx, --mhz and --dial-correction go with --moon or --moon-info");
    if (c.moonInfo || c.moonPath) moon::ResolveQuery(c.moon);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  return std::nullopt;
}

// The path's own options, checked and set in the config; a refusal's line, or empty.
std::string SetPathOptions(PathCommand& c) {
  if (c.config.in.empty() || c.config.out.empty()) return "IN and OUT are required";
  const std::map<std::string, dsp::FadingModel> models{{"gauss", dsp::FadingModel::Gaussian},
                                                       {"rician", dsp::FadingModel::Rician}};
  dsp::PathSettings& settings = c.config.settings;
  if (!c.fading.empty()) settings.fading = models.at(c.fading);
  if (c.model->count() > 0 && settings.dopplerSpreadHz == 0 && !c.moonPath)
    return "--fading needs a --doppler-spread above 0";
  if (c.kFactor->count() > 0 && settings.fading != dsp::FadingModel::Rician)
    return "--k-factor belongs to --fading rician";
  if (c.snrOption->count() > 0) settings.snrDb = c.snr;
  return {};
}

// --moon-info: the figures of the moment.
int ShowMoonInfo(const PathCommand& c) {
  try {
    tools::PrintMoonInfo(c.moon, c.json, std::cout, std::cerr);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  return 0;
}

// The path over the input, the Moon's when --moon asks for it.
int SimulatePath(const PathCommand& c) {
  dsp::PathPlan plan;
  if (c.moonPath) {
    plan = [&c](double rate, double seconds, dsp::PathSettings& settings) {
      return tools::PlanMoonPath(c.moon, c.belowHorizon, c.spread->count() > 0, rate, seconds, settings,
                                 std::cerr);
    };
  }
  return tools::Run(kTool, [&] {
    dsp::PathRunConfig config = c.config;
    dsp::Progress bar(!c.quiet && isatty(STDERR_FILENO) != 0, tools::kProgressAfterSeconds);
    config.progress = &bar;
    try {
      dsp::RunPath(config, [&](double rate, double seconds, dsp::PathSettings& settings) {
        bar.Done();  // the plan's notes have the line to themselves
        return plan ? plan(rate, seconds, settings) : nullptr;
      });
    } catch (const moon::MoonInputError& e) {
      return tools::Fail(kTool, e.what(), tools::kBadInput);
    }
    return 0;
  });
}

}  // namespace
}  // namespace emesig

int main(int argc, char** argv) {
  using namespace emesig;
  tools::KeepStandardStreamsOpen();
  tools::EndCrashesAsInternalErrors(kTool);
  CLI::App app{kDescription, kTool};
  tools::DescribeTool(app, kTool, kExamples, kExitStatus);
  PathCommand command;
  DeclarePathOptions(app, command);
  DeclareMoonOptions(app, command);
  bool done = false;
  int code = tools::Parse(app, kTool, argc, argv, done);
  if (done) return code;
  if (std::optional<int> refused = RefuseMoonOptions(command)) return *refused;
  if (command.moonInfo) return ShowMoonInfo(command);
  if (std::string refusal = SetPathOptions(command); !refusal.empty())
    return tools::Fail(kTool, refusal, tools::kBadInput);
  return SimulatePath(command);
}
