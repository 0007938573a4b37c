#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

// The version of the JSON documents' layout (doc/emesig-rx.schema.json): raised
// whenever a field changes meaning or goes away.
inline constexpr int kJsonSchemaVersion = 1;

// Marks a character slot between two decided characters where none was decided.
inline constexpr char kMissedMark = '_';

// What every report of one input says about the run around the decoding.
struct ReportFrame {
  std::string file;     // as given on the command line ("-" for standard input)
  std::string version;  // of the tool
  int channel = 1;      // the channel decoded, 1-based
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
};

// Why a recording too short for the carrier search could not be searched, for the
// report and the plot.
std::string TooShortToSearch(const ReceiverResult& result);
// The human-readable report.
std::string FormatReport(const ReceiverResult& result, int channel = 1);
// The same as one JSON document, in the frame given (a default one without).
nlohmann::ordered_json JsonReport(const ReceiverResult& result, const ReportFrame& frame);
std::string FormatJson(const ReceiverResult& result);
// The frame alone, for a report of another kind (`mode`) or an input that could
// not be read (`error` not empty).
nlohmann::ordered_json JsonFrame(const ReportFrame& frame, const char* mode, const std::string& error = {});
// Only the decoded characters in order, one flagged (failed parity, or too weak to be sure) as '?', a slot
// with no character decided as '_', control characters escaped; one line.
std::string FormatText(const ReceiverResult& result);
// The same without escapes, for JSON.
std::string DecodedText(const ReceiverResult& result);
// Character slots left undecided before character `i` (none before the first).
int MissedBefore(const ReceiverResult& result, size_t i);
// Characters shown flagged, as '?': parity failed, or doubtful though it passed.
int FlaggedCharacters(const ReceiverResult& result);

// The stages and characters as a label track: start and end in seconds (6
// decimals) and the label, tab-separated, one per line.
std::string FormatLabels(const ReceiverResult& result);

// `text` as JSON takes it: valid UTF-8 passes, each byte that is not is written as
// U+FFFD. `exact` is set when nothing was replaced.
std::string Utf8OrReplaced(const std::string& text, bool& exact);

}  // namespace emesig::dsp
