/*
 * Turns one ReceiverResult into four outputs: a readable report, a JSON document, the decoded text
 * alone and a tab-separated label track. All of them decide each character's look with the same
 * helpers. ShownAsDecoded picks the byte or '?', and MissedBefore counts the undecided slots
 * between two decided characters, so the text, JSON and label outputs agree on them. The text
 * report is built by small writers called in a fixed order. It stops after the file line when
 * WriteNoCode explains why nothing was decoded. Figures that are not finite come out as "null" in
 * the text and as JSON null.
 */
#include "dsp/report/ReportWriter.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/Format.h"
#include "common/Printable.h"
#include "common/Utf8.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

using Json = nlohmann::ordered_json;

// A character's chips: the lead-in and eight codes, each '1' delayed by seven
// chips; a slot is taken as holding the middle count of ones.
constexpr double kMeanCharacterChips =
    kLeadInChips + kBitsPerCharacter * kCodeLength + 4.0 * kOneBitDelayChips;

// A figure of the text report: "null" when it was not measured, never "-0.00".
std::string Fixed(double v, int decimals) {
  // Non-finite values (NaN or infinity) print as the word null, so a figure never measured cannot
  // be mistaken for a number.
  return std::isfinite(v) ? emesig::Fixed(v, decimals, Sign::kNegativeOnly, NegativeZero::kAsZero) : "null";
}

// A number rounded for the document, or null when it is not finite.
Json Number(double v, int decimals) {
  if (!std::isfinite(v)) return nullptr;
  // Rounds to `decimals` places by scaling. For example, 1.23456 with 2 decimals becomes 123.456,
  // which rounds to 123 and then gives 1.23.
  double scale = std::pow(10.0, decimals);
  double r = std::round(v * scale) / scale;
  // A small negative value rounds to -0.0: for example, -0.001 at 2 decimals becomes -0.1, which
  // rounds to -0. The comparison with 0 catches it and writes plain 0.
  return r == 0 ? 0.0 : r;
}

const char* CombiningName(const TrackingPlan& plan) {
  return plan.combining == Combining::Coherent ? "coherent" : "non-coherent";
}

double PhaseAverageSeconds(const TrackingPlan& plan) {
  // The average covers 2·referenceHalfChips + 1 chips, so half = 10 gives 21 chips, converted to
  // seconds by the chip duration.
  return (2 * plan.referenceHalfChips + 1) * kChipSeconds;
}

// The text, one entry per character slot: `shown` writes a decided character.
template <typename Shown>
std::string Slots(const ReceiverResult& r, Shown shown) {
  std::string line;
  for (size_t i = 0; i < r.characters.size(); ++i) {
    // Missed-slot marks go in front of the character they precede, so a gap reads as "_" runs
    // inside the text.
    line.append(static_cast<size_t>(MissedBefore(r, i)), kMissedMark);
    const CharacterReport& c = r.characters[i];
    line += ShownAsDecoded(c) ? shown(c.character) : "?";
  }
  return line;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buffer[3];
  for (unsigned char c : s) {
    // Takes the byte as unsigned char, so 0xFF prints as "ff" rather than a sign-extended value.
    // The buffer holds the two digits plus the terminating NUL.
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    out += buffer;
  }
  return out;
}

Json Stages(const ReceiverResult& r) {
  Json stages = Json::array();
  for (const StageSpan& s : r.stages)
    stages.push_back({{"stage", StageName(s.stage)},
                      {"begin_s", Number(s.beginSeconds, 3)},
                      {"end_s", Number(s.endSeconds, 3)}});
  return stages;
}

Json Characters(const ReceiverResult& r) {
  Json characters = Json::array();
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    // "char" is '?' when the character is flagged, while "data" always carries the raw byte. This
    // lets a reader see what a flagged slot actually held.
    characters.push_back({{"time_s", Number(c.seconds, 4)},
                          {"end_s", Number(c.endSeconds, 4)},
                          {"char", ShownAsDecoded(c) ? std::string(1, c.character) : "?"},
                          {"flagged", !ShownAsDecoded(c)},
                          {"data", std::string(1, c.character)},
                          {"parity_ok", c.parityOk},
                          {"bits", c.bits},
                          {"peak_sigma", Number(c.correlation, 2)},
                          {"margin_sigma", Number(c.margin, 2)},
                          {"sure_log_odds", Number(c.sureLogOdds, 2)},
                          {"alphabet_log_odds", Number(c.alphabetLogOdds, 2)},
                          {"eb_n0_db", r.levelsKnown ? Number(c.ebN0Db, 2) : Json(nullptr)},
                          {"missed_before", MissedBefore(r, i)}});
  }
  return characters;
}

}  // namespace

int FlaggedCharacters(const ReceiverResult& r) {
  int flagged = 0;
  // Counts exactly the characters that Slots and the text report render as '?'.
  for (const CharacterReport& c : r.characters) flagged += ShownAsDecoded(c) ? 0 : 1;
  return flagged;
}

int MissedBefore(const ReceiverResult& r, size_t i) {
  // The first character has no predecessor to measure a gap from, and an index past the end yields
  // 0 rather than reading out of range.
  if (i == 0 || i >= r.characters.size()) return 0;
  // The gap is measured in chips, from the previous character's end to this character's lead-in.
  const double gap = static_cast<double>(r.characters[i].leadInChip - r.characters[i - 1].endChip);
  // Converts the gap to a whole number of average characters by rounding. A gap of 2.6 ×
  // kMeanCharacterChips gives 3 slots, and 0.4 × kMeanCharacterChips gives 0. Overlapping or
  // touching characters (gap ≤ 0) also give 0.
  return gap > 0 ? static_cast<int>(std::lround(gap / kMeanCharacterChips)) : 0;
}

std::string Utf8OrReplaced(const std::string& text, bool& exact) {
  exact = true;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    // Utf8Sequence returns the length of one valid sequence at the start of the view, or 0 when
    // the sequence is not valid.
    size_t length = Utf8Sequence(std::string_view(text).substr(i), codePoint);
    if (length == 0) {
      // The bytes EF BF BD are the UTF-8 encoding of U+FFFD. Advancing by one byte means each
      // invalid byte gets its own replacement, and the scan restarts at the next byte.
      out += "\xEF\xBF\xBD";
      exact = false;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string FormatText(const ReceiverResult& r) {
  return Slots(r, [](char c) { return ByteToken(c); }) + "\n";
}

std::string DecodedText(const ReceiverResult& r) {
  return Slots(r, [](char c) { return std::string(1, c); });
}

std::string TooShortToSearch(const ReceiverResult& r) {
  // Rounds the minimum duration up to hundredths, so the printed minimum never understates it. For
  // example, 1.234 s becomes 123.4, which is raised to 124, giving 1.24 s.
  double shortest = std::ceil(100 * static_cast<double>(kShortestCarrierSearch) / kBasebandRate) / 100;
  return "the recording is too short to search for a carrier (" + Fixed(r.seconds, 2) + " s; it takes " +
         Fixed(shortest, 2) + " s at least)";
}

namespace {

// The file, its length, rate and channel.
void WriteFileLine(std::ostream& out, const ReceiverResult& r, int channel) {
  out << "file " << Printable(r.file) << ": " << Fixed(r.seconds, 2) << " s at " << Fixed(r.inputRate, 0)
      << " Hz, ";
  // A multi-channel file names the channel decoded; its number is passed in by the caller and is
  // not stored in the result.
  if (r.channels > 1)
    out << "channel " << channel << " of " << r.channels << "\n";
  else
    out << "1 channel\n";
}

// Why no code was decoded, when none was; false when it was.
bool WriteNoCode(std::ostream& out, const ReceiverResult& r) {
  // Checked first: a carrier-only result has a line but no code, and it must not be reported as
  // "no signal".
  if (r.carrierOnly) {
    out << "carrier only: a line at " << Fixed(r.carrierHz, 2) << " Hz (drift " << Fixed(r.driftHzPerMin, 2)
        << " Hz/min, " << r.linesHeard << (r.linesHeard == 1 ? " line" : " lines")
        << " heard) but no 63-chip code at the chip rate on it (code evidence " << Fixed(r.codeEvidence, 1)
        << ", needed " << Fixed(r.codeThreshold, 1) << ")\n";
    return true;
  }
  // The carrier search never ran, so its score and threshold mean nothing; only the duration is
  // worth reporting.
  if (!r.carrier.searched) {
    out << "no signal: " << TooShortToSearch(r) << "\n";
    return true;
  }
  if (!r.signalFound) {
    out << "no signal: no carrier within the search window (best " << Fixed(r.carrier.score, 2)
        << " x noise, needed " << Fixed(r.carrier.threshold, 2) << ")\n";
    return true;
  }
  // False tells FormatReport to go on with the full report.
  return false;
}

// The carrier decoded on, the chip clock and the tracking.
void WriteCarrier(std::ostream& out, const ReceiverResult& r) {
  out << "carrier " << Fixed(r.carrierHz, 2) << " Hz at 0 s, drift " << Fixed(r.driftHzPerMin, 2)
      << " Hz/min, line width " << Fixed(r.carrier.spreadHz, 2) << " Hz; code evidence "
      << Fixed(r.codeEvidence, 1) << " (needed " << Fixed(r.codeThreshold, 1) << ")\n";
  out << "chip clock " << Fixed(r.clockPpm, 1) << " ppm against the file's rate\n";
  out << "tracking " << CombiningName(r.tracking);
  // Coherent tracking reports the phase-averaging window, while non-coherent tracking reports its
  // block length. The JSON output makes the same split.
  if (r.tracking.combining == Combining::Coherent)
    out << " (carrier phase averaged over " << Fixed(PhaseAverageSeconds(r.tracking), 2) << " s"
        << (r.tracking.decidedReference ? ", the decoded chips' keying taken off" : "") << ")\n";
  else
    out << " (blocks of " << r.tracking.blockChips << " chips added in power)\n";
}

void WriteStages(std::ostream& out, const ReceiverResult& r) {
  out << "stages:\n";
  for (const StageSpan& s : r.stages)
    out << "  " << StageName(s.stage) << " from " << Fixed(s.beginSeconds, 2) << " s to "
        << Fixed(s.endSeconds, 2) << " s\n";
  // A single stage means only the keying itself was found.
  if (r.stages.size() <= 1) out << "  (no stage before the keying stands out of the noise)\n";
}

// The count, then a line a character, a line of marks for the slots between
// with none decided, and the text.
void WriteCharacters(std::ostream& out, const ReceiverResult& r) {
  int missed = 0;
  // The same total is computed again in JsonReport, so both reports give the same missed count.
  for (size_t i = 0; i < r.characters.size(); ++i) missed += MissedBefore(r, i);
  out << "characters: " << r.characters.size();
  if (int flagged = FlaggedCharacters(r); flagged > 0)
    out << " (" << flagged
        << " of them flagged, shown as ?: parity failed, not R or O, or too weak to be sure)";
  if (missed > 0)
    out << " (and " << missed << " slot" << (missed == 1 ? "" : "s") << " with none decided, shown as _)";
  if (r.incompleteCharacters) out << " (and one cut short by the end, not shown)";
  out << "\n";
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    // The missed marks get a line of their own before the character they precede, in the same
    // place as in the text line.
    if (int n = MissedBefore(r, i); n > 0)
      out << "  " << std::string(static_cast<size_t>(n), kMissedMark) << "\n";
    // A flagged character shows '?', but its PARITY FAILED or DOUBTFUL note still names the byte
    // that was decoded.
    out << "  " << Fixed(c.seconds, 3) << " s  " << (ShownAsDecoded(c) ? ByteToken(c.character) : "?")
        << "  bits " << c.bits << (c.parityOk ? "" : "  PARITY FAILED (" + ByteToken(c.character) + ")")
        << (c.doubtful ? "  DOUBTFUL (" + ByteToken(c.character) + ")" : "") << "  peak "
        << Fixed(c.correlation, 1) << " sigma  margin " << Fixed(c.margin, 1) << "  Eb/N0 "
        << Fixed(c.ebN0Db, 1) << " dB\n";
  }
  // FormatText already ends with a newline.
  out << "text: " << FormatText(r);
}

// The levels, when measured, and the tally against the text expected, when given.
void WriteLevelsAndTally(std::ostream& out, const ReceiverResult& r) {
  if (r.levelsKnown) {
    out << "SNR " << Fixed(r.snrDb2500, 1) << " dB in 2500 Hz (C/N0 " << Fixed(r.cn0DbHz, 1)
        << " dB-Hz: the same power over the noise in 1 Hz), Ec/N0 " << Fixed(r.ecN0Db, 1) << " dB, Eb/N0 "
        << Fixed(r.ebN0Db, 1) << " dB, correlation gain " << Fixed(r.correlationGainDb, 1)
        << " dB (63 chips: 18.0)\n";
  }
  if (r.expected) {
    // expected is optional, and this branch runs only when expected text was given.
    const ExpectedTally& e = *r.expected;
    out << "expected text: " << e.sent << " sent, " << e.correct << " right, " << e.wrong << " wrong";
    if (e.flagged > 0) out << " (" << e.flagged << " of them flagged)";
    out << ", " << e.missed << " missed, " << e.extra << " extra; character error rate "
        << Fixed(100 * e.CharacterErrorRate(), 1) << " %\n";
  }
}

}  // namespace

std::string FormatReport(const ReceiverResult& r, int channel) {
  std::ostringstream out;
  WriteFileLine(out, r, channel);
  // Nothing past the file line is meaningful without a decoded code, so the report ends here.
  if (WriteNoCode(out, r)) return out.str();
  WriteCarrier(out, r);
  WriteStages(out, r);
  WriteCharacters(out, r);
  WriteLevelsAndTally(out, r);
  return out.str();
}

Json JsonFrame(const ReportFrame& frame, const char* mode, const std::string& error) {
  bool exact = true;
  // `exact` records whether the file name was valid UTF-8. It is read for "file_bytes" before the
  // error text is converted.
  std::string file = Utf8OrReplaced(frame.file, exact);
  return Json{{"schema", kJsonSchemaVersion},
              {"program", "emesig-rx"},
              {"version", frame.version},
              {"mode", mode},
              {"file", file},
              {"file_bytes", exact ? Json(nullptr) : Json(Hex(frame.file))},
              {"channel", frame.channel},
              {"options", frame.options},
              {"error", error.empty() ? Json(nullptr) : Json(Utf8OrReplaced(error, exact))}};
}

Json JsonReport(const ReceiverResult& r, const ReportFrame& frame) {
  Json out = JsonFrame(frame, "decode");
  // Frequency, drift and line width exist both for a decoded signal and for a carrier-only line.
  const bool line = r.signalFound || r.carrierOnly;
  out["channels"] = r.channels;
  out["sample_rate"] = Number(r.inputRate, 0);
  out["seconds"] = Number(r.seconds, 3);
  out["signal_found"] = r.signalFound;
  out["carrier_only"] = r.carrierOnly;
  out["code_evidence"] = Number(r.codeEvidence, 2);
  out["code_threshold"] = Number(r.codeThreshold, 2);
  out["lines_heard"] = r.linesHeard;
  out["carrier"] = {{"found", r.carrier.found},
                    {"score", Number(r.carrier.score, 3)},
                    {"threshold", r.carrier.searched ? Number(r.carrier.threshold, 3) : Json(nullptr)},
                    {"frequency_hz", line ? Number(r.carrierHz, 3) : Json(nullptr)},
                    {"drift_hz_per_min", line ? Number(r.driftHzPerMin, 3) : Json(nullptr)},
                    {"line_width_hz", line ? Number(r.carrier.spreadHz, 3) : Json(nullptr)}};
  // The chip clock is measured only when a code was decoded.
  out["clock_ppm"] = r.signalFound ? Number(r.clockPpm, 2) : Json(nullptr);
  const bool coherent = r.tracking.combining == Combining::Coherent;
  out["tracking"] = {
      {"combining", r.signalFound ? Json(CombiningName(r.tracking)) : Json(nullptr)},
      {"phase_average_s",
       r.signalFound && coherent ? Number(PhaseAverageSeconds(r.tracking), 3) : Json(nullptr)},
      {"block_chips", r.signalFound && !coherent ? Json(r.tracking.blockChips) : Json(nullptr)}};
  out["stages"] = Stages(r);
  out["characters"] = Characters(r);
  int missed = 0;
  for (size_t i = 0; i < r.characters.size(); ++i) missed += MissedBefore(r, i);
  out["missed_slots"] = missed;
  out["flagged_characters"] = FlaggedCharacters(r);
  out["incomplete_characters"] = r.incompleteCharacters;
  out["text"] = DecodedText(r);
  // Every level is null together when levels were not measured.
  auto level = [&](double v) { return r.levelsKnown ? Number(v, 2) : Json(nullptr); };
  out["levels"] = {{"snr_db_2500hz", level(r.snrDb2500)},
                   {"cn0_db_hz", level(r.cn0DbHz)},
                   {"ec_n0_db", level(r.ecN0Db)},
                   {"eb_n0_db", level(r.ebN0Db)},
                   {"correlation_gain_db", level(r.correlationGainDb)}};
  if (r.expected) {
    const ExpectedTally& e = *r.expected;
    out["expected"] = {{"sent", e.sent},
                       {"correct", e.correct},
                       {"wrong", e.wrong},
                       {"missed", e.missed},
                       {"extra", e.extra},
                       {"flagged", e.flagged},
                       {"character_error_rate", Number(e.CharacterErrorRate(), 4)}};
  } else {
    // An explicit null keeps the "expected" key present, so the document's layout does not depend
    // on whether expected text was given.
    out["expected"] = nullptr;
  }
  return out;
}

std::string FormatJson(const ReceiverResult& r) {
  // The default frame has an empty version, channel 1 and empty options; only the file name comes
  // from the result.
  ReportFrame frame;
  frame.file = r.file;
  return JsonReport(r, frame).dump(2) + "\n";
}

std::string FormatLabels(const ReceiverResult& r) {
  std::string out;
  auto add = [&](double begin, double end, const std::string& label) {
    out += Fixed(begin, 6) + "\t" + Fixed(end, 6) + "\t" + label + "\n";
  };
  for (const StageSpan& s : r.stages) add(s.beginSeconds, s.endSeconds, StageName(s.stage));
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    // A flagged character whose parity passed was flagged as doubtful; any other flagged character
    // failed parity.
    std::string label = ShownAsDecoded(c) ? ByteToken(c.character)
                        : c.parityOk      ? "? (doubtful: " + ByteToken(c.character) + ")"
                                          : "? (parity failed: " + ByteToken(c.character) + ")";
    if (int n = MissedBefore(r, i); n > 0) {
      // This index is safe because MissedBefore returns 0 for the first character. The missed span
      // runs from the previous character's end to this character's start.
      const CharacterReport& before = r.characters[i - 1];
      add(before.endSeconds, c.seconds, std::string(static_cast<size_t>(n), kMissedMark) + " (none decided)");
    }
    add(c.seconds, c.endSeconds, label);
  }
  return out;
}

}  // namespace emesig::dsp
