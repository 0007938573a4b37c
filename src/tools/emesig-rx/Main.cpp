// emesig-rx: finds and decodes emesig's signal in a recording.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "dsp/AudioFile.h"
#include "dsp/Plotter.h"
#include "dsp/Progress.h"
#include "dsp/Receiver.h"
#include "dsp/ReportWriter.h"
#include "MoonCentre.h"

namespace {

constexpr int kFound = 0, kNoSignal = 1, kBadInput = 2;
constexpr double kProgressSeconds = 5.0;

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig::dsp;
  CLI::App app{"emesig-rx: finds emesig's carrier in a recording, tracks it, despreads the 63-chip code "
               "and decodes the keyed characters. Reads any format libsndfile reads, 8000 Hz and up, "
               "mono or the first channel. Exit 0: signal found; 1: no signal; 2: bad options or input.",
               "emesig-rx"};
  std::string file, plotPath;
  ReceiverSettings settings;
  bool json = false, text = false;
  app.add_option("FILE", file, "Recording to decode")->required();
  app.add_option("--search", settings.search.halfWidthHz, "Search the carrier within +-HZ of 961.5 Hz (default 200)")
      ->check(CLI::Range(1.0, 400.0));
  app.add_option("--max-drift", settings.search.maxDriftHzPerMin, "Largest drift searched, Hz per minute (default 3)")
      ->check(CLI::Range(0.0, 30.0));
  app.add_option("--expect", settings.expect,
                 "Text sent over and over (emesig sends RO): count characters right, wrong, missed and extra");
  auto* jsonFlag = app.add_flag("--json", json, "Write the report as one JSON document");
  app.add_flag("--text", text, "Print only the decoded characters in order on one line (failed parity as ?)")
      ->excludes(jsonFlag);
  app.add_option("--plot", plotPath, "Draw spectrum, waterfall with stages, and code correlation to FILE.png");
  bool moonCentre = false;
  emesig::moon::MoonOptions moonOptions;
  app.add_flag("--moon", moonCentre,
               "Centre the search on the carrier the Moon's path predicts for --at (the recording's start), "
               "--tx, --rx, --mhz and --dial-correction, and take in its drift");
  emesig::moon::AddMoonOptions(app, moonOptions);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "emesig-rx: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    if (moonOptions.AnyGiven() && !moonCentre)
      throw emesig::moon::MoonInputError("--at, --tx, --rx, --mhz and --dial-correction go with --moon");
    if (moonCentre) emesig::moon::ResolveQuery(moonOptions);
  } catch (const emesig::moon::MoonInputError& e) {
    std::cerr << "emesig-rx: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    ReceiverResult result;
    {
      // Only long files get a bar; the reader tells us the length first.
      AudioReader probe(file);
      const double seconds = static_cast<double>(probe.Frames()) / probe.Rate();
      if (moonCentre) emesig::tools::CentreOnMoon(moonOptions, seconds, settings, std::cerr);
      bool longFile = seconds > kProgressSeconds;
      Progress bar(longFile && isatty(STDERR_FILENO) != 0);
      result = Receive(file, settings, bar);
    }
    if (!plotPath.empty()) DrawPlot(result, plotPath);
    if (json) std::cout << FormatJson(result);
    else if (text) std::cout << FormatText(result);
    else std::cout << FormatReport(result);
    return result.signalFound ? kFound : kNoSignal;
  } catch (const AudioError& e) {
    std::cerr << "emesig-rx: " << e.what() << "\n";
    return kBadInput;
  } catch (const std::exception& e) {
    std::cerr << "emesig-rx: " << e.what() << "\n";
    return kBadInput;
  }
}
