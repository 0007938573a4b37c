/*
 * Decodes one input for emesig-rx: either a normal receive or a deep search for a weak carrier.
 * The report is written as a full table, a one-line text or JSON, followed by optional labels and
 * a plot. DecodeFile opens the reader and selects the channel, recentres the search on the Moon's
 * prediction when asked, and runs under a progress bar shown only for long files on a terminal. It
 * returns kFound, kNoSignal or kOutputFailed. When several files share one JSON output, WriteJson
 * writes each report as an indented array element, preceded by a comma for all but the first, and
 * a failed input still gets an element with its error.
 */
#include "tools/emesig-rx/Decode.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "Version.h"
#include "dsp/core/Progress.h"
#include "dsp/receiver/SearchWindows.h"
#include "dsp/report/Plotter.h"
#include "dsp/report/ReportWriter.h"
#include "tools/CommandLine.h"
#include "tools/emesig-rx/MoonCentre.h"

namespace emesig::tools {

namespace {

using Json = nlohmann::ordered_json;
// The statuses returned here: a signal found, none found, and a report, labels file or plot that
// could not be written.
constexpr int kFound = 0, kNoSignal = 1, kOutputFailed = 3;
constexpr double kProgressSeconds = 5.0;

// An empty name becomes JSON null; other names are written as UTF-8, with invalid bytes replaced.
// Whether the name was exact is not used.
Json NameOrNull(const std::string& name) {
  bool exact = true;
  return name.empty() ? Json(nullptr) : Json(dsp::Utf8OrReplaced(name, exact));
}

// A deep search reports its own window and drift centre, while a decode reports the receiver's
// search, expect, plot and labels. moon is null without --moon.
Json OptionsUsed(const DecodeRequest& q, const dsp::ReceiverSettings& s) {
  Json moon = nullptr;
  if (q.moon) {
    moon = {{"at", q.moonOptions.at},
            {"tx", q.moonOptions.tx},
            {"rx", q.moonOptions.rx.empty() ? Json(nullptr) : Json(q.moonOptions.rx)},
            {"mhz", q.moonOptions.mhz},
            {"dial_correction", q.moonOptions.dial}};
  }
  if (q.deepSearch) {
    return {{"centre_hz", q.deep.centreHz},
            {"drift_centre_hz_per_min", q.deep.driftCentreHzPerMin},
            {"search_hz", q.deep.halfWidthHz},
            {"max_drift_hz_per_min", q.deep.maxDriftHzPerMin},
            {"duration_s", q.deep.durationSeconds > 0 ? Json(q.deep.durationSeconds) : Json(nullptr)},
            {"channel", q.channel},
            {"moon", moon}};
  }
  return {{"centre_hz", s.search.centreHz},
          {"search_hz", s.search.halfWidthHz},
          {"max_drift_hz_per_min", s.search.maxDriftHzPerMin},
          {"expect", s.expect.empty() ? Json(nullptr) : Json(s.expect)},
          {"channel", q.channel},
          {"moon", moon},
          {"plot", NameOrNull(q.plotPath)},
          {"labels", NameOrNull(q.labelsPath)}};
}

dsp::ReportFrame Frame(const std::string& file, const DecodeRequest& q, const dsp::ReceiverSettings& s) {
  dsp::ReportFrame frame;
  frame.file = file;
  frame.version = kVersion;
  frame.channel = q.channel;
  frame.options = OptionsUsed(q, s);
  return frame;
}

// A JSON document among several is one element of the array the tool writes.
void WriteJson(const Json& doc, const DecodeRequest& q, bool firstReport) {
  std::string text = doc.dump(2);
  if (q.several) {
    std::string indented = "  ";
    for (char c : text) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
    std::cout << (firstReport ? "" : ",\n") << indented;
  } else {
    std::cout << text << "\n";
  }
}

void WriteLabels(const std::string& path, const std::string& labels) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << labels;
  out.close();
  // Checked after close, so an error while flushing the file also counts as a failure.
  if (!out) throw dsp::AudioError(path + ": the labels could not be written");
}

int Deep(const char* tool, const std::string& file, dsp::AudioReader& reader, const DecodeRequest& q,
         bool firstReport) {
  dsp::DeepSearchSettings deep = DeepSettings(q);
  dsp::ReceiverSettings settings = q.settings;
  const double seconds = static_cast<double>(reader.Frames()) / reader.Rate();
  // A --duration shorter than the file limits the span: a 120 s file with 60 s gives 60.
  const double searched = deep.durationSeconds > 0 ? std::min(seconds, deep.durationSeconds) : seconds;
  if (q.moon) {
    // The same prediction as a decode's, taken back to the first sample: the deep
    // search follows the predicted drift and searches only the margin round it.
    MoonCentring moon = CentreOnMoon(q.moonOptions, searched, settings, std::cerr);
    deep.driftCentreHzPerMin = moon.driftHzPerMin;
    deep.maxDriftHzPerMin = moon.driftMarginHzPerMin;
    // The prediction is for the middle of the span, so it is taken back along the drift. A 1500 Hz
    // centre, 2 Hz/min and a 30 s middle give 1499 Hz.
    deep.centreHz = settings.search.centreHz - moon.driftHzPerMin * moon.middleSeconds / 60;
  }
  // The window is checked against the file's own rate before the search starts.
  if (std::string why = dsp::SearchWindowRefusal(deep.centreHz, deep.halfWidthHz, reader.Rate());
      !why.empty())
    throw dsp::AudioError(reader.Name() + ": " + why);
  dsp::DeepSearchResult found;
  {
    bool longFile = seconds > kProgressSeconds;
    dsp::Progress bar(!q.quiet && longFile && isatty(STDERR_FILENO) != 0);
    found = dsp::DeepSearch(reader, deep, bar);
  }
  if (q.json) {
    // The report shows the window actually searched, after the Moon's adjustment, not the one
    // requested.
    DecodeRequest used = q;
    used.deep = deep;
    Json doc = dsp::JsonFrame(Frame(file, used, settings), "deep");
    doc["channels"] = reader.Channels();
    const Json figures = dsp::DeepJson(found);
    // The search's figures are merged into the frame's top level, not nested under a key.
    for (const auto& [key, value] : figures.items()) doc[key] = value;
    WriteJson(doc, q, firstReport);
  } else {
    // Among several text reports, a blank line separates each from the one before.
    if (q.several && !firstReport) std::cout << "\n";
    if (q.several) std::cout << "file " << Printable(file) << ":\n";
    std::cout << dsp::FormatDeepReport(found);
  }
  std::cout.flush();
  if (!std::cout) return Fail(tool, "standard output: the report could not be written", kOutputFailed);
  return found.detected ? kFound : kNoSignal;
}

}  // namespace

// The receiver's search window is taken as the deep search's, with no drift centre; Deep may
// recentre it on the Moon.
dsp::DeepSearchSettings DeepSettings(const DecodeRequest& q) {
  dsp::DeepSearchSettings deep = q.deep;
  deep.centreHz = q.settings.search.centreHz;
  deep.driftCentreHzPerMin = 0;
  deep.halfWidthHz = q.settings.search.halfWidthHz;
  deep.maxDriftHzPerMin = q.settings.search.maxDriftHzPerMin;
  return deep;
}

int DecodeFile(const char* tool, const std::string& file, const DecodeRequest& q, bool firstReport) {
  auto work = [&]() -> int {
    dsp::AudioReader reader(file);
    // --channel counts from 1, while the reader counts from 0.
    reader.SelectChannel(q.channel - 1);
    // A deep search writes neither labels nor a plot, so their targets are not checked for it.
    if (q.deepSearch) return Deep(tool, file, reader, q, firstReport);
    // The targets are checked before the decode, so a refusal comes before the work.
    if (!q.plotPath.empty()) dsp::CheckPlotTarget(q.plotPath, reader.Identity());
    if (!q.labelsPath.empty()) dsp::CheckPlotTarget(q.labelsPath, reader.Identity());
    dsp::ReceiverSettings settings = q.settings;
    settings.search.keepSpectrogram = !q.plotPath.empty();  // only a plot shows it
    dsp::ReceiverResult result;
    std::vector<dsp::Spectrogram> spectra;
    {
      // Only long files get a bar; a pipe's length is unknown, so it gets none.
      const double seconds = static_cast<double>(reader.Frames()) / reader.Rate();
      // A pipe's search is centred on the carrier at its start.
      if (q.moon) CentreOnMoon(q.moonOptions, seconds, settings, std::cerr);
      bool longFile = seconds > kProgressSeconds;
      dsp::Progress bar(!q.quiet && longFile && isatty(STDERR_FILENO) != 0);
      // spectra is filled only when keepSpectrogram asked for it, that is, for a plot.
      result = dsp::Receive(reader, settings, bar, &spectra);
    }
    if (q.json) {
      WriteJson(dsp::JsonReport(result, Frame(file, q, settings)), q, firstReport);
    } else if (q.text) {
      if (q.several) std::cout << Printable(file) << ": ";
      std::cout << dsp::FormatText(result);
    } else {
      if (q.several && !firstReport) std::cout << "\n";
      std::cout << dsp::FormatReport(result, q.channel);
    }
    std::cout.flush();
    // The report is flushed and checked before labels and plot are written, so a failed standard
    // output is reported first.
    if (!std::cout) return Fail(tool, "standard output: the report could not be written", kOutputFailed);
    // Labels and plot come after the report; a failure writing them gives kOutputFailed but leaves
    // the report already written.
    try {
      if (!q.labelsPath.empty()) WriteLabels(q.labelsPath, dsp::FormatLabels(result));
      if (!q.plotPath.empty()) {
        dsp::PlotRequest plot;
        plot.title = file;
        plot.options = settings;
        plot.channel = q.channel;
        plot.spectra = std::move(spectra);
        dsp::DrawPlot(result, plot, q.plotPath);
      }
    } catch (const dsp::AudioError& e) {
      return Fail(tool, e.what(), kOutputFailed);
    }
    // With labels and plot written, the status depends only on whether a signal was found.
    return result.signalFound ? kFound : kNoSignal;
  };
  // A reader or search error is rethrown to Run after any JSON element has been written. The
  // element carries the request's own settings, since the failed run's settings are not available
  // here.
  return Run(tool, [&]() -> int {
    try {
      return work();
    } catch (const dsp::AudioError& e) {
      // Among several, the array keeps one element per input, in order.
      if (q.json && q.several)
        WriteJson(dsp::JsonFrame(Frame(file, q, q.settings), q.deepSearch ? "deep" : "decode", e.what()), q,
                  firstReport);
      throw;
    }
  });
}

}  // namespace emesig::tools
