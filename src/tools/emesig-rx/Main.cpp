// emesig-rx: finds and decodes emesig's signal in a recording.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/SearchWindows.h"
#include "dsp/report/ReportWriter.h"
#include "help/HelpFormatter.h"
#include "tools/CommandLine.h"
#include "tools/emesig-rx/Decode.h"
#include "tools/emesig-rx/Listen.h"

namespace {

namespace dsp = emesig::dsp;
namespace listen = emesig::listen;
namespace moon = emesig::moon;
namespace tools = emesig::tools;

constexpr const char* kTool = "emesig-rx";
// The same values as the live run's codes, so files and live runs report alike.
constexpr int kFound = 0, kNoSignal = 1, kOutputFailed = 3;

constexpr const char* kDescription =
    "emesig-rx: finds emesig's carrier in recordings, tracks it, despreads the 63-chip code and decodes the "
    "keyed "
    "characters. Reads any format libsndfile reads, 8000 Hz and up, one channel of it (--channel); FILE '-' "
    "is "
    "standard input, read once. Several files give one report each, in order: text reports one after "
    "another, "
    "each headed by its file name; --text lines prefixed with the name; --json one array of documents. "
    "The SNR is the signal's power over the noise in 2500 Hz; C/N0 the same power over the noise in 1 Hz "
    "(SNR + 34.0 dB).";

constexpr const char* kExamples =
    "Examples:\n"
    "  Decode, count the characters right against the R and O sent, and plot:\n"
    "    $ emesig-rx --expect RO --plot rx.png rx.wav\n"
    "  The deep search, for keying far below where characters decode:\n"
    "    $ emesig-path tx.wav - --snr -40 --offset 12 | emesig-rx --deep -\n"
    "  Live from the sound input NAME until Ctrl+C, keeping what was heard:\n"
    "    $ emesig-rx --audio NAME --record heard.wav\n";

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0      signal found (the code heard) in at least one file; live, the code\n"
    "         heard; with --deep, the keying detected\n"
    "  1      no signal, or \"carrier only\" (a line with no code on it), in every\n"
    "         file; with --deep, not detected\n"
    "  2      a bad option (nothing decoded), or a file that could not be read (said\n"
    "         on stderr; the other files are decoded all the same)\n"
    "  3      a report, the plot, the labels, the live event lines or the --record\n"
    "         file could not be written\n"
    "  4      live: no sound server, one that does not answer, or the input lost\n"
    "  70     a fault of emesig-rx itself, out of memory included\n"
    "  128+N  a live run or --replay ended by signal N: 130 for Ctrl+C, 143 for\n"
    "         SIGTERM";

std::string Upper(std::string text) {
  // The unsigned char cast keeps toupper defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The extension of a file name, upper case, or empty when it has none.
std::string Extension(const std::string& value) {
  // Only a dot after the last slash counts, and the dot is kept: "rx.Png" gives ".PNG", while
  // "dir.v1/plot" gives "".
  size_t slash = value.find_last_of('/');
  size_t dot = value.find_last_of('.');
  bool named = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return named ? Upper(value.substr(dot)) : "";
}

// The carrier search, the channel and the expected text.
void AddSearchOptions(CLI::App& app, tools::DecodeRequest& request) {
  dsp::ReceiverSettings& settings = request.settings;
  app.add_option("--centre,--center", settings.search.centreHz,
                 "Centre the carrier search on HZ (default 961.5), for a receiver tuned off; "
                 "the search must fit within the file's band")
      ->type_name("HZ")
      ->check(tools::Finite(1, 96000));
  app.add_option(
         "--search", settings.search.halfWidthHz,
         "Search the carrier within +-HZ of the centre, 1 to 1000 (default 200; with --deep at most 400)")
      ->type_name("HZ")
      ->check(tools::Finite(1, dsp::kMaxSearchHalfHz));
  app.add_option("--max-drift", settings.search.maxDriftHzPerMin,
                 "Largest drift searched, 0 to 30 Hz per minute (default 10; with --deep 3)")
      ->type_name("HZ_PER_MIN")
      ->check(tools::Finite(0, 30));
  app.add_option("--channel", request.channel,
                 "Decode channel N of a file with several (default 1); the report names it")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 16));
  app.add_option("--expect", settings.expect,
                 "RO, the text emesig sends over and over (any case): count characters right, wrong, missed "
                 "and extra")
      ->type_name("TEXT")
      ->transform(CLI::Validator(
          [](std::string& value) -> std::string {
            // Any case is accepted and stored as "RO", so "ro" becomes "RO"; any other text is
            // refused.
            if (Upper(value) != "RO") return "only RO, the text emesig sends, can be expected";
            value = "RO";
            return {};
          },
          ""));
}

// What is written: the report's form, the plot and the label track.
void AddOutputOptions(CLI::App& app, tools::DecodeRequest& request) {
  // Kept so that --text can exclude it.
  auto* jsonFlag =
      app.add_flag("--json", request.json,
                   "Write the report as one JSON document (an array of them for several files; "
                   "layout in share/emesig/emesig-rx.schema.json where installed, doc/ in the source)");
  app.add_flag("--text", request.text,
               "Print only the decoded characters in order on one line: failed parity as ?, a character slot "
               "between two decided ones where none was decided as _")
      ->excludes(jsonFlag);
  app.add_option(
         "--plot", request.plotPath,
         "Draw spectrum, waterfall, carrier, code correlation and characters to FILE.png, .svg or .pdf "
         "(checked before decoding, drawn after the report; exit 3 when it cannot be written)")
      ->type_name("FILE")
      ->check(tools::NonEmpty() & CLI::Validator(
                                      [](std::string& value) -> std::string {
                                        // A name without an extension (a device, a fifo) gets a PNG.
                                        std::string e = Extension(value);
                                        // Case does not matter, since Extension returns upper
                                        // case; no extension is also allowed.
                                        bool known = e.empty() || e == ".PNG" || e == ".SVG" || e == ".PDF";
                                        return known ? ""
                                                     : "the plot's name ends in .png, .svg or .pdf (or "
                                                       "has no extension, for a PNG)";
                                      },
                                      ""));
  app.add_option("--labels", request.labelsPath,
                 "Write the stages and characters to FILE as a label track (start and end in "
                 "seconds, tab, label); one file only")
      ->type_name("FILE")
      ->check(tools::NonEmpty());
  app.add_flag("--quiet", request.quiet,
               "Show no progress line (one is shown on a terminal while a long file or --deep is worked on)");
}

// The deep search and the Moon's prediction.
void AddDeepAndMoonOptions(CLI::App& app, tools::DecodeRequest& request) {
  auto* deepFlag =
      app.add_flag("--deep", request.deepSearch,
                   "Search for the known R-O keying far below where characters decode; exit 0 when "
                   "detected (false-alarm probability at most 1 %), 1 when not");
  // CLI11 refuses these together with --deep while parsing.
  deepFlag->excludes("--text")->excludes("--plot")->excludes("--labels")->excludes("--expect");
  // Stored in the deep settings, but main also copies it to the live options' duration.
  app.add_option("--duration", request.deep.durationSeconds,
                 "With --deep: search only the first S seconds (default all); with --audio or --replay: stop "
                 "after S seconds of audio")
      ->type_name("S")
      ->check(tools::Finite(1, 1e6));
  app.add_option(
         "--threads", request.deep.threads,
         "With --deep: search on N threads (default every core; the result is the same on any number)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app.add_flag("--moon", request.moon,
               "Centre the search on the carrier the Moon's path predicts for --at (the recording's start), "
               "--tx, --rx, --mhz and --dial-correction, and take in its drift")
      ->excludes("--centre");
  moon::AddMoonOptions(app, request.moonOptions);
}

// The plot and the labels each need a file of their own, apart from the report on
// standard output; empty when they have one.
std::string OutputClash(const tools::DecodeRequest& request) {
  const std::string& plot = request.plotPath;
  const std::string& labels = request.labelsPath;
  // The same path, or two names for the same file, as the output identities compare them.
  if (!plot.empty() && !labels.empty() &&
      (plot == labels || dsp::IdentityOfOutput(plot).SameFileAs(dsp::IdentityOfOutput(labels))))
    return "--plot and --labels name the same file";
  dsp::FileIdentity report = dsp::IdentityOfDescriptor(STDOUT_FILENO);
  for (const auto& [option, path] : {std::pair{"--plot", plot}, std::pair{"--labels", labels}}) {
    // "-", or a path that is the file stdout already writes to, would mix the plot or labels with
    // the report.
    if (!path.empty() && (path == "-" || dsp::IdentityOfOutput(path).SameFileAs(report)))
      return std::string(option) + " needs a file of its own: the report goes to standard output";
  }
  return {};
}

// Refusals of the files' decode that the options alone show; empty when none.
std::string FileRefusal(const std::vector<std::string>& files, tools::DecodeRequest& request) {
  if (request.several && (!request.plotPath.empty() || !request.labelsPath.empty()))
    return "--plot and --labels take one input file";
  if (std::string clash = OutputClash(request); !clash.empty()) return clash;
  // More than one "-" is refused before anything is read.
  if (std::count(files.begin(), files.end(), "-") > 1) return "standard input can be read only once";
  try {
    // Moon options without --moon are thrown as MoonInputError, so they share the catch with
    // ResolveQuery's own refusals.
    if (request.moonOptions.AnyGiven() && !request.moon)
      throw moon::MoonInputError("--at, --tx, --rx, --mhz and --dial-correction go with --moon");
    if (request.moon) moon::ResolveQuery(request.moonOptions);
  } catch (const moon::MoonInputError& e) {
    return e.what();
  }
  return {};
}

// Like grep: found in any file is success, and a file that cannot be read is
// an error at the end, after the others.
int DecodeFiles(const std::vector<std::string>& files, const tools::DecodeRequest& request) {
  bool found = false, unreadable = false, unwritten = false;
  bool firstReport = true;
  // Only several files with --json are wrapped in an array.
  if (request.json && request.several) std::cout << "[\n";
  for (const std::string& file : files) {
    int status = tools::DecodeFile(kTool, file, request, firstReport);
    // An internal error stops at once, without closing the array.
    if (status == tools::kInternalError) return status;
    // A status here means a report was written, so the next report needs a separator. With JSON
    // and several files, an unreadable file still writes a document.
    bool reported = status == kFound || status == kNoSignal || status == kOutputFailed ||
                    (status == tools::kBadInput && request.json && request.several);
    if (reported) firstReport = false;
    found = found || status == kFound;
    unreadable = unreadable || status == tools::kBadInput;
    unwritten = unwritten || status == kOutputFailed;
  }
  if (request.json && request.several) {
    // If no document was written, the array is closed with no extra line.
    std::cout << (firstReport ? "]\n" : "\n]\n");
    std::cout.flush();
    if (!std::cout) unwritten = true;
  }
  // Precedence: a failed write gives 3, then an unreadable file 2, then found in any file 0. For
  // example, one file found and one unreadable gives 2.
  if (unwritten) return kOutputFailed;
  if (unreadable) return tools::kBadInput;
  return found ? kFound : kNoSignal;
}

}  // namespace

int main(int argc, char** argv) {
  tools::KeepStandardStreamsOpen();
  tools::EndCrashesAsInternalErrors(kTool);
  CLI::App app{kDescription, kTool};
  tools::DescribeTool(app, kTool, kExamples, kExitStatus);
  std::vector<std::string> files;
  tools::DecodeRequest request;
  dsp::ReceiverSettings& settings = request.settings;
  app.add_option("FILE", files, "Recordings to decode, or - for standard input")->check(tools::NonEmpty());
  listen::ListenOptions live;
  listen::AddListenOptions(app, live);
  AddSearchOptions(app, request);
  AddOutputOptions(app, request);
  AddDeepAndMoonOptions(app, request);
  bool done = false;
  // done is set when parsing has already ended the run, as for help or a parse error, and code is
  // then its status.
  int code = tools::Parse(app, kTool, argc, argv, done);
  if (done) return code;
  // Option pairings are refused before any other check.
  if (std::string why = listen::Refusal(app, live, !files.empty()); !why.empty())
    return tools::Fail(kTool, why, tools::kBadInput);
  // The deep search's window is narrower than the normal search's upper bound.
  if (request.deepSearch && settings.search.halfWidthHz > dsp::kWindowHalfHz)
    return tools::Fail(kTool, "--deep searches at most +-400 Hz around its centre", tools::kBadInput);
  // The deep search's drifts cost hypotheses: its own default, unless asked.
  if (request.deepSearch && app.count("--max-drift") == 0)
    settings.search.maxDriftHzPerMin = request.deep.maxDriftHzPerMin;
  // The live paths take the duration, the deep switch, the deep settings and the Moon options from
  // the file request.
  live.durationSeconds = request.deep.durationSeconds;
  live.deep = request.deepSearch;
  live.deepSearch = tools::DeepSettings(request);
  live.moon = &request.moonOptions;
  // Listing comes first, then --audio, then --replay; only otherwise are the FILEs decoded.
  if (live.listAudio) return listen::ListAudio(kTool);
  if (!live.audio.empty()) return tools::Run(kTool, [&] { return listen::Listen(kTool, live, settings); });
  if (live.replay) {
    if (files.size() != 1) return tools::Fail(kTool, "--replay decodes one FILE", tools::kBadInput);
    return tools::Run(kTool, [&] { return listen::Replay(kTool, files.front(), live, settings); });
  }
  // Set only here, after the live paths have returned, since FileRefusal and the JSON array depend
  // on it.
  request.several = files.size() > 1;
  if (std::string why = FileRefusal(files, request); !why.empty())
    return tools::Fail(kTool, why, tools::kBadInput);
  return DecodeFiles(files, request);
}
