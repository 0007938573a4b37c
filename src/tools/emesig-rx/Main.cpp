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

namespace {

constexpr int kFound = 0, kNoSignal = 1, kBadInput = 2;
constexpr double kProgressSeconds = 5.0;

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig::dsp;
  CLI::App app{"emesig-rx: finds emesig's carrier in a recording, tracks it, despreads the 63-chip code "
               "and decodes the keyed characters. Reads any format libsndfile reads, 8000 Hz and up, "
               "mono or the first channel. Exit 0: the code was heard; 1: no signal, or a carrier with no "
               "code on it (\"carrier only\"); 2: bad options or input.",
               "emesig-rx"};
  std::string file, plotPath;
  ReceiverSettings settings;
  bool json = false, text = false;
  app.add_option("FILE", file, "Recording to decode")->required();
  app.add_option("--search", settings.search.halfWidthHz, "Search the carrier within +-HZ of 961.5 Hz (default 200)")
      ->check(CLI::Range(1.0, 400.0));
  app.add_option("--max-drift", settings.search.maxDriftHzPerMin, "Largest drift searched, Hz per minute (default 10)")
      ->check(CLI::Range(0.0, 30.0));
  app.add_option("--expect", settings.expect,
                 "Text sent over and over (emesig sends RO): count characters right, wrong, missed and extra");
  auto* jsonFlag = app.add_flag("--json", json, "Write the report as one JSON document");
  app.add_flag("--text", text, "Print only the decoded characters in order on one line (failed parity as ?)")
      ->excludes(jsonFlag);
  app.add_option("--plot", plotPath, "Draw spectrum, waterfall with stages, and code correlation to FILE.png");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "emesig-rx: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    ReceiverResult result;
    {
      // Only long files get a bar; the reader tells us the length first.
      AudioReader reader(file);
      bool longFile = static_cast<double>(reader.Frames()) / reader.Rate() > kProgressSeconds;
      Progress bar(longFile && isatty(STDERR_FILENO) != 0);
      result = Receive(reader, settings, bar);
      result.file = file;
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
