// emesig-path: what a station records after an EME path, from any audio file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Version.h"
#include "dsp/channel/ChannelModel.h"
#include "dsp/channel/PathRun.h"
#include "dsp/core/AudioFile.h"
#include "help/HelpFormatter.h"
#include "tools/CommandLine.h"
#include "tools/emesig-path/FadingOptions.h"
#include "tools/emesig-path/ImpairmentOptions.h"
#include "tools/emesig-path/MoonPath.h"

namespace emesig {
namespace {

// The tool's name: the CLI::App's name, and the first argument of every tools::Fail, tools::Run
// and tools::Parse call in this file.
constexpr const char* kTool = "emesig-path";

// The help's description. The order of stages it gives is the order RunPath applies them, so a
// change to one should be mirrored in the other.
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
    "Fading: a complex Gaussian gain of unit mean power whose Doppler spectrum has the --fading shape: "
    "gauss a Gaussian, jakes the U of a ring of scatterers, lorentz a Lorentzian cut off at its support "
    "(its half-power width 0.305 of the support, as the weak-signal simulators take their spread); rician "
    "is gauss with a steady part --k-factor dB stronger than the scattered part. The spread is the "
    "spectrum's full width at half power unless --spread-is says otherwise: support (jakes: twice the "
    "maximum Doppler) or 2sigma (the HF channel standards'). --taps or --preset make several paths, each "
    "faded on its own; the paths together carry the signal's power.\n"
    "The run's report goes to standard error: the SNR and C/N0 made, the output's peak-to-average ratio, "
    "each tap's delay, power and half-power width; --json writes it to standard output as one document.\n"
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

// The help's exit statuses; each refusal in this file returns tools::kBadInput through
// tools::Fail.
constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0   written\n"
    "  2   a bad option or input, or an output that cannot be written\n"
    "  70  a fault of emesig-path itself, out of memory included";

// The command line: the run's config, the modes and what the checks need to know.
struct PathCommand {
  // The files, rate and path settings handed to RunPath; SimulatePath copies it before it attaches
  // a progress bar.
  dsp::PathRunConfig config;
  // Parsed fading options. SetFadingOptions turns them into settings, and SimulatePath reads
  // spreadOption to keep a spread the user gave over the Moon's.
  tools::FadingCommand fading;
  // Held apart from settings.snrDb and copied there only when --snr was given, so the default 0
  // never turns the noise on.
  double snr = 0;
  bool moonInfo = false, moonPath = false, json = false, belowHorizon = false;
  bool quiet = false;
  moon::MoonOptions moon;
  tools::PlanningOptions planning;
  // Needed because snr alone cannot tell an explicit --snr 0 from the default.
  CLI::Option* snrOption = nullptr;
};

// Files, level, offset, fading, delay, clock and seed.
void DeclarePathOptions(CLI::App& app, PathCommand& c) {
  // Every path option below writes straight into the config's settings, so no copying is needed
  // after parsing.
  dsp::PathSettings& settings = c.config.settings;
  // IN and OUT carry no required() here, since --moon-info and --moon-windows run without them;
  // SetPathOptions demands them after those modes have returned.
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
  // The fading options write into the same settings, and their spread option is what --moon's plan
  // checks for.
  tools::DeclareFadingOptions(app, c.fading, settings);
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
  // Kept so that --moon here, and --moon-windows below, can exclude it.
  auto* infoFlag =
      app.add_flag("--moon-info", c.moonInfo,
                   "Print the Moon's Doppler, drift, delay, spread and look angles for --at, --tx, "
                   "--rx and --mhz, and exit");
  // --moon excludes these because PlanMoonPath overwrites the delay and sets a time-varying offset
  // from the geometry. The options must already be declared under these names.
  auto* moonFlag =
      app.add_flag("--moon", c.moonPath,
                   "Offset, drift, delay and spread from the Moon's geometry for --at (the file's "
                   "start), --tx, --rx and --mhz, varying through the file")
          ->excludes(infoFlag)
          ->excludes("--offset")
          ->excludes("--drift")
          ->excludes("--delay");
  // Must come before the excludes below, since windowsFlag stays null until DeclarePlanningOptions
  // sets it.
  tools::DeclarePlanningOptions(app, c.planning);
  app.add_flag("--json", c.json,
               "With --moon-info or --moon-windows, their figures; with a path, the run's report: one "
               "JSON document on standard output");
  c.planning.windowsFlag->excludes(infoFlag)->excludes(moonFlag);
  app.add_flag("--below-horizon", c.belowHorizon,
               "With --moon: simulate even where the Moon is down at either end")
      ->needs(moonFlag);
  // The Moon's own options (--at, --tx, --rx, --mhz, --dial-correction, by the refusal below) go
  // in last.
  moon::AddMoonOptions(app, c.moon);
}

// The Moon's options, for either mode; a refusal's exit code, or nothing.
std::optional<int> RefuseMoonOptions(const PathCommand& c) {
  try {
    // --moon-windows skips these checks; PrintMoonWindows demands its own --from and --tx.
    if (c.planning.windows) return std::nullopt;
    // Moon options given without either mode would otherwise be ignored without notice, so they
    // are refused.
    if (c.moon.AnyGiven() && !c.moonInfo && !c.moonPath)
      throw moon::MoonInputError(
          "--at, --tx, --rx, --mhz and --dial-correction go with --moon or --moon-info");
    // The resolved query is thrown away: the call is made only so a bad --at, locator or dial
    // correction is refused before any audio is touched.
    if (c.moonInfo || c.moonPath) moon::ResolveQuery(c.moon);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  return std::nullopt;
}

// The path's own options, checked and set in the config; a refusal's line, or empty.
std::string SetPathOptions(PathCommand& c) {
  // Checked here rather than by CLI11 because the Moon's modes need no files; those modes have
  // already returned by this point.
  if (c.config.in.empty() || c.config.out.empty()) return "IN and OUT are required";
  // The audio and the JSON report would both go to standard output and mix.
  if (c.json && c.config.out == "-") return "--json writes to standard output, which carries the audio here";
  dsp::PathSettings& settings = c.config.settings;
  if (c.snrOption->count() > 0) settings.snrDb = c.snr;
  // Fading goes last, and its refusal (or empty) is this function's result. It is told about
  // --moon so it can leave the spread to the geometry.
  return tools::SetFadingOptions(c.fading, c.moonPath, settings);
}

// --moon-info: the figures of the moment.
int ShowMoonInfo(const PathCommand& c) {
  try {
    tools::PrintMoonInfo(c.moon, c.planning, c.json, std::cout, std::cerr);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  return 0;
}

// --moon-windows: the common windows over days.
int ShowMoonWindows(const PathCommand& c) {
  try {
    tools::PrintMoonWindows(c.moon, c.planning, c.json, std::cout);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  return 0;
}

// The path over the input, the Moon's when --moon asks for it.
int SimulatePath(const PathCommand& c) {
  // Stays empty unless --moon, in which case RunPath gets no extra stage.
  dsp::PathPlan plan;
  if (c.moonPath) {
    // Captures c by reference, which holds because tools::Run below runs the work before
    // SimulatePath returns.
    plan = [&c](double rate, double seconds, dsp::PathSettings& settings) {
      // The third argument is true when the user gave a spread, so PlanMoonPath keeps it instead
      // of the Moon's.
      return tools::PlanMoonPath(c.moon, c.belowHorizon, c.fading.spreadOption->count() > 0, rate, seconds,
                                 settings, std::cerr);
    };
  }
  return tools::Run(kTool, [&] {
    // A copy, since c is const and the copy's progress pointer must point at this call's bar.
    dsp::PathRunConfig config = c.config;
    // The bar is drawn only when not --quiet and standard error is a terminal, so logs and pipes
    // get no progress lines.
    dsp::Progress bar(!c.quiet && isatty(STDERR_FILENO) != 0, tools::kProgressAfterSeconds);
    config.progress = &bar;
    try {
      const dsp::PathReport report =
          dsp::RunPath(config, [&](double rate, double seconds, dsp::PathSettings& settings) {
            bar.Done();  // the plan's notes have the line to themselves
            // A null stage means the path has nothing ahead of the usual stages.
            return plan ? plan(rate, seconds, settings) : nullptr;
          });
      // Ends the bar's line before the report, so the two never share a line.
      bar.Done();
      std::cerr << dsp::FormatPathReport(report);
      // SetPathOptions has refused OUT '-' with --json, so standard output here carries only the
      // JSON.
      if (c.json) std::cout << dsp::PathReportJson(report);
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
  // Set up before any parsing, so a crash anywhere after this ends with the internal-error status.
  tools::EndCrashesAsInternalErrors(kTool);
  CLI::App app{kDescription, kTool};
  tools::DescribeTool(app, kTool, kExamples, kExitStatus);
  PathCommand command;
  DeclarePathOptions(app, command);
  DeclareMoonOptions(app, command);
  // The impairments write into the same settings that RunPath receives.
  tools::AddImpairmentOptions(app, command.config.settings.impairments);
  bool done = false;
  // done is set when parsing ends the run itself (help, version or a parse error), with code as
  // its exit status.
  int code = tools::Parse(app, kTool, argc, argv, done);
  if (done) return code;
  // Moon refusals come before any mode runs, so a stray --at is refused even with --moon-info.
  if (std::optional<int> refused = RefuseMoonOptions(command)) return *refused;
  if (command.moonInfo) return ShowMoonInfo(command);
  if (command.planning.windows) return ShowMoonWindows(command);
  // Must run before RefuseImpairments: it is SetPathOptions that fills settings.snrDb, whose
  // presence says whether noise is set.
  if (std::string refusal = SetPathOptions(command); !refusal.empty())
    return tools::Fail(kTool, refusal, tools::kBadInput);
  if (std::string refusal =
          tools::RefuseImpairments(command.config.settings.impairments,
                                   command.config.settings.snrDb.has_value(), command.config.rate);
      !refusal.empty())
    return tools::Fail(kTool, refusal, tools::kBadInput);
  return SimulatePath(command);
}
