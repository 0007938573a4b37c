// emesig-rx: finds and decodes emesig's signal in a recording.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "dsp/AudioFile.h"
#include "dsp/DeepSearch.h"
#include "dsp/Plotter.h"
#include "dsp/Progress.h"
#include "dsp/Receiver.h"
#include "dsp/ReportWriter.h"
#include "Version.h"
#include "help/HelpFormatter.h"
#include "tools/CommandLine.h"
#include "tools/emesig-rx/MoonCentre.h"

namespace {

constexpr const char* kTool = "emesig-rx";
constexpr int kFound = 0, kNoSignal = 1, kOutputFailed = 3;
constexpr double kProgressSeconds = 5.0;

constexpr const char* kDescription =
    "emesig-rx: finds emesig's carrier in a recording, tracks it, despreads the 63-chip code and decodes the keyed "
    "characters. Reads any format libsndfile reads, 8000 Hz and up, mono or the first channel; FILE '-' is "
    "standard input, read once. The SNR is the signal's power over the noise in 2500 Hz; C/N0 the same power "
    "over the noise in 1 Hz (SNR + 34.0 dB).";

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0   signal found (the code heard)\n"
    "  1   no signal, or \"carrier only\" (a line with no code on it)\n"
    "  2   a bad option or input (nothing decoded)\n"
    "  3   the report was made, but it or the plot could not be written\n"
    "  70  a fault of emesig-rx itself, out of memory included";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig;
  using namespace emesig::dsp;
  tools::KeepStandardStreamsOpen();
  tools::EndCrashesAsInternalErrors(kTool);
  CLI::App app{kDescription, kTool};
  tools::DescribeTool(app, kTool, kExitStatus);
  std::string file, plotPath;
  ReceiverSettings settings;
  bool json = false, text = false;
  app.add_option("FILE", file, "Recording to decode, or - for standard input")->required()->check(tools::NonEmpty());
  app.add_option("--search", settings.search.halfWidthHz, "Search the carrier within +-HZ of 961.5 Hz, 1 to 400 (default 200)")->type_name("HZ")
      ->check(tools::Finite(1, 400));
  app.add_option("--max-drift", settings.search.maxDriftHzPerMin, "Largest drift searched, 0 to 30 Hz per minute (default 10)")->type_name("HZ_PER_MIN")
      ->check(tools::Finite(0, 30));
  app.add_option("--expect", settings.expect,
                 "RO, the text emesig sends over and over (any case): count characters right, wrong, missed and extra")->type_name("TEXT")
      ->transform(CLI::Validator(
          [](std::string& value) -> std::string {
            if (Upper(value) != "RO") return "only RO, the text emesig sends, can be expected";
            value = "RO";
            return {};
          },
          ""));
  auto* jsonFlag = app.add_flag("--json", json, "Write the report as one JSON document");
  app.add_flag("--text", text, "Print only the decoded characters in order on one line (failed parity as ?)")
      ->excludes(jsonFlag);
  app.add_option("--plot", plotPath,
                 "Draw spectrum, waterfall with stages, and code correlation to FILE.png (checked before decoding, "
                 "drawn after the report; exit 3 when it cannot be written)")->type_name("FILE")
      ->check(tools::NonEmpty() & CLI::Validator(
                                      [](std::string& value) -> std::string {
                                        // A name without an extension (a device, a fifo) is taken as it is.
                                        size_t slash = value.find_last_of('/');
                                        size_t dot = value.find_last_of('.');
                                        bool named = dot != std::string::npos && (slash == std::string::npos || dot > slash);
                                        bool png = !named || Upper(value.substr(dot)) == ".PNG";
                                        return png ? "" : "the plot is a PNG: its name ends in .png or has no extension";
                                      },
                                      ""));
  DeepSearchSettings deep;
  bool deepSearch = false;
  auto* deepFlag = app.add_flag("--deep", deepSearch,
                                "Search for the known R-O keying far below where characters decode; exit 0 when "
                                "detected (false-alarm probability at most 1 %), 1 when not");
  deepFlag->excludes("--text")->excludes("--plot")->excludes("--expect");
  app.add_option("--duration", deep.durationSeconds, "With --deep: search only the first S seconds (default all)")
      ->check(tools::Finite(1, 1e6))
      ->needs(deepFlag);
  bool moonCentre = false;
  moon::MoonOptions moonOptions;
  auto* moonFlag = app.add_flag("--moon", moonCentre,
               "Centre the search on the carrier the Moon's path predicts for --at (the recording's start), "
               "--tx, --rx, --mhz and --dial-correction, and take in its drift");
  moon::AddMoonOptions(app, moonOptions);
  deepFlag->excludes(moonFlag);
  bool done = false;
  int code = tools::Parse(app, kTool, argc, argv, done);
  if (done) return code;
  try {
    if (moonOptions.AnyGiven() && !moonCentre)
      throw moon::MoonInputError("--at, --tx, --rx, --mhz and --dial-correction go with --moon");
    if (moonCentre) moon::ResolveQuery(moonOptions);
  } catch (const moon::MoonInputError& e) {
    return tools::Fail(kTool, e.what(), tools::kBadInput);
  }

  return tools::Run(kTool, [&] {
    AudioReader reader(file);
    if (deepSearch) {
      deep.halfWidthHz = settings.search.halfWidthHz;
      deep.maxDriftHzPerMin = settings.search.maxDriftHzPerMin;
      DeepSearchResult found;
      {
        bool longFile = static_cast<double>(reader.Frames()) / reader.Rate() > kProgressSeconds;
        Progress bar(longFile && isatty(STDERR_FILENO) != 0);
        found = DeepSearch(reader, deep, bar);
      }
      std::cout << (json ? FormatDeepJson(found) : FormatDeepReport(found));
      std::cout.flush();
      if (!std::cout) return tools::Fail(kTool, "standard output: the report could not be written", kOutputFailed);
      return found.detected ? kFound : kNoSignal;
    }
    if (!plotPath.empty()) CheckPlotTarget(plotPath, reader.Identity());
    ReceiverResult result;
    {
      // Only long files get a bar; a pipe's length is unknown, so it gets none.
      const double seconds = static_cast<double>(reader.Frames()) / reader.Rate();
      // A pipe's search is centred on the carrier at its start.
      if (moonCentre) tools::CentreOnMoon(moonOptions, seconds, settings, std::cerr);
      bool longFile = seconds > kProgressSeconds;
      Progress bar(longFile && isatty(STDERR_FILENO) != 0);
      result = Receive(reader, settings, bar);
    }
    if (json) std::cout << FormatJson(result);
    else if (text) std::cout << FormatText(result);
    else std::cout << FormatReport(result);
    std::cout.flush();
    if (!std::cout) return tools::Fail(kTool, "standard output: the report could not be written", kOutputFailed);
    if (!plotPath.empty()) {
      try {
        DrawPlot(result, plotPath);
      } catch (const AudioError& e) {
        return tools::Fail(kTool, e.what(), kOutputFailed);
      }
    }
    return result.signalFound ? kFound : kNoSignal;
  });
}
