// emesig-path: what a station records after an EME path, from any audio file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "Version.h"
#include "dsp/channel/ChannelModel.h"
#include "dsp/core/AudioFile.h"
#include "help/HelpFormatter.h"
#include "moon/PathLength.h"
#include "tools/CommandLine.h"
#include "tools/emesig-path/InputPasses.h"
#include "tools/emesig-path/MoonPath.h"

namespace {

constexpr const char* kTool = "emesig-path";
constexpr size_t kMiB = 1 << 20;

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

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0   written\n"
    "  2   a bad option or input, or an output that cannot be written\n"
    "  70  a fault of emesig-path itself, out of memory included";

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig;
  using namespace emesig::dsp;
  tools::KeepStandardStreamsOpen();
  tools::EndCrashesAsInternalErrors(kTool);
  CLI::App app{kDescription, kTool};
  tools::DescribeTool(app, kTool, kExitStatus);
  std::string in, out, fading;
  PathSettings settings;
  double snr = 0;
  int rate = 12000;
  app.add_option("IN", in, "Input audio file, or - for standard input (not with --moon-info)")
      ->check(tools::NonEmpty());
  app.add_option("OUT", out, "Output file (WAV; .flac, .aiff or .au by name), or - for standard output")
      ->check(tools::NonEmpty());
  auto* snrOption =
      app.add_option("--snr", snr, "Signal over noise in 2500 Hz, -60 to 60 dB (default: no noise)")
          ->type_name("DB")
          ->check(tools::Finite(-60, 60));
  app.add_option("--rate", rate, "Output sample rate, 8000 to 192000 Hz (default 12000)")
      ->type_name("HZ")
      ->check(CLI::Range(8000, 192000));
  auto* offsetOption =
      app.add_option("--offset", settings.offsetHz, "Carrier frequency offset, -1000 to 1000 Hz")
          ->type_name("HZ")
          ->check(tools::Finite(-1000, 1000));
  auto* driftOption =
      app.add_option("--drift", settings.driftHzPerMin, "Frequency drift, -60 to 60 Hz per minute")
          ->type_name("HZ_PER_MIN")
          ->check(tools::Finite(-60, 60));
  auto* spread =
      app.add_option("--doppler-spread", settings.dopplerSpreadHz,
                     "Libration fading: width of the Doppler spectrum, 0 (none) or 0.01 to 100 Hz")
          ->type_name("HZ")
          ->check(tools::Finite(0, 100) & CLI::Validator(
                                              [](std::string& text) -> std::string {
                                                double v = std::strtod(text.c_str(), nullptr);
                                                return v > 0 && v < 0.01 ? "below 0.01 Hz (0 for none)" : "";
                                              },
                                              ""));
  const std::map<std::string, FadingModel> models{{"gauss", FadingModel::Gaussian},
                                                  {"rician", FadingModel::Rician}};
  auto* model =
      app.add_option("--fading", fading, "Fading model with --doppler-spread: gauss (default) or rician")
          ->type_name("MODEL")
          ->check(CLI::IsMember({"gauss", "rician"}))
          ->needs(spread);
  auto* kFactor = app.add_option("--k-factor", settings.ricianKDb,
                                 "Rician: steady over scattered power, -30 to 40 dB (default 6)")
                      ->type_name("DB")
                      ->check(tools::Finite(-30, 40));
  auto* delayOption =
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
  bool moonInfo = false, moonPath = false, json = false, belowHorizon = false;
  moon::MoonOptions moonOptions;
  auto* infoFlag =
      app.add_flag("--moon-info", moonInfo,
                   "Print the Moon's Doppler, drift, delay, spread and look angles for --at, --tx, "
                   "--rx and --mhz, and exit");
  auto* moonFlag =
      app.add_flag("--moon", moonPath,
                   "Offset, drift, delay and spread from the Moon's geometry for --at (the file's "
                   "start), --tx, --rx and --mhz, varying through the file")
          ->excludes(infoFlag)
          ->excludes(offsetOption)
          ->excludes(driftOption)
          ->excludes(delayOption);
  app.add_flag("--json", json, "With --moon-info: one JSON document")->needs(infoFlag);
  app.add_flag("--below-horizon", belowHorizon,
               "With --moon: simulate even where the Moon is down at either end")
      ->needs(moonFlag);
  moon::AddMoonOptions(app, moonOptions);
  bool done = false;
  int code = tools::Parse(app, kTool, argc, argv, done);
  if (done) return code;
  try {
    if (moonOptions.AnyGiven() && !moonInfo && !moonPath)
      throw moon::MoonInputError(
          "--at, --tx, --rx, --mhz and --dial-correction go with --moon or --moon-info");
    if (moonInfo || moonPath) moon::ResolveQuery(moonOptions);
    if (moonInfo) {
      tools::PrintMoonInfo(moonOptions, json, std::cout, std::cerr);
      return 0;
    }
    if (in.empty() || out.empty()) throw moon::MoonInputError("IN and OUT are required");
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }
  if (!fading.empty()) settings.fading = models.at(fading);
  if (model->count() > 0 && settings.dopplerSpreadHz == 0 && !moonPath) {
    return tools::Fail(kTool, "--fading needs a --doppler-spread above 0", tools::kBadInput);
  }
  if (kFactor->count() > 0 && settings.fading != FadingModel::Rician) {
    return tools::Fail(kTool, "--k-factor belongs to --fading rician", tools::kBadInput);
  }
  if (snrOption->count() > 0) settings.snrDb = snr;

  return tools::Run(kTool, [&] {
    AudioReader reader(in);
    if (reader.Identity().SameFileAs(IdentityOfOutput(out))) {
      throw AudioError(ShownName(out, true) + ": is the input file; write the output elsewhere");
    }
    const double trueRate = RecordingClockRate(rate, settings);
    tools::InputPasses passes(reader, trueRate);
    std::vector<double> block, written;
    // The noise level follows the signal's power: measure it over the whole input first.
    ActivePower power(trueRate);
    while (passes.Next(block)) power.Add(block);
    power.NextPass();
    passes.Rewind();
    while (passes.Next(block)) power.Add(block);
    if (power.Samples() == 0) throw AudioError(reader.Name() + ": the file holds no audio samples");
    // The noise is set against the signal's power: silence has none to set it against.
    if (settings.snrDb && power.Power() <= 0) {
      throw AudioError(reader.Name() + ": the input is silent, and --snr sets the noise against its signal");
    }

    std::shared_ptr<const moon::MoonProfile> profile;
    if (moonPath) {
      try {
        profile = tools::PlanMoonPath(moonOptions, belowHorizon, spread->count() > 0,
                                      static_cast<double>(power.Samples()) / trueRate, settings, std::cerr);
      } catch (const moon::MoonInputError& e) {
        return tools::Fail(kTool, e.what(), tools::kBadInput);
      }
    }
    PathModel path(rate, settings, power.Power(), power.Samples());
    std::optional<moon::PathLength> length;
    if (profile) length.emplace(trueRate, *profile);
    std::vector<double> stretched;
    // The Moon's changing path length comes before the rest of the path.
    auto feed = [&](const std::vector<double>& x) {
      if (!length) return path.Process(x, written);
      stretched.clear();
      length->Process(x, stretched);
      path.Process(stretched, written);
    };
    PcmWriter writer(out, rate);
    passes.Rewind();
    while (path.Lead(written)) {
      writer.Write(written);
      written.clear();
    }
    while (passes.Next(block)) {
      feed(block);
      if (written.size() >= kMiB / sizeof(double)) {
        writer.Write(written);
        written.clear();
      }
    }
    if (length) {
      stretched.clear();
      length->Finish(stretched);
      path.Process(stretched, written);
    }
    path.Finish(written);
    writer.Write(written);
    writer.Close();
    return 0;
  });
}
