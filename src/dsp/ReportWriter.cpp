/*
 * Turns a ReceiverResult into three outputs: a plain report, a JSON document and a one-line text
 * of the decoded characters. The report and the JSON both embed FormatText and both format numbers
 * through Fixed, so they round alike. The report stops after its first lines for a carrier-only or
 * no-signal result. The JSON always carries the file, carrier and character fields, and adds
 * tracking and stages only when a signal was found, and levels and the expected tally only when
 * the result holds them.
 */
#include "dsp/ReportWriter.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "dsp/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Non-finite values print as null, which JSON accepts. A result made only of '-', '0' and '.'
// loses its minus, so -0.004 at 2 decimals prints 0.00, while -0.006 keeps its sign as -0.01.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  std::string s = buffer;
  if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) s = s[0] == '-' ? s.substr(1) : s;
  return s;
}

// Bytes outside printable ASCII 0x20..0x7E show as \xHH, so a tab becomes \x09.
std::string Printable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string(1, c);
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
  return buffer;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (u < 0x20 || u >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else out += c;
  }
  return out + "\"";
}

const char* CombiningName(const TrackingPlan& plan) {
  return plan.combining == Combining::Coherent ? "coherent" : "non-coherent";
}

}  // namespace

// A failed parity shows '?' in place of the character; the line always ends in a newline, which
// FormatJson strips.
std::string FormatText(const ReceiverResult& r) {
  std::string line;
  for (const CharacterReport& c : r.characters) line += c.parityOk ? Printable(c.character) : "?";
  return line + "\n";
}

std::string FormatReport(const ReceiverResult& r) {
  std::ostringstream out;
  out << "file " << r.file << ": " << Fixed(r.seconds, 2) << " s at " << Fixed(r.inputRate, 0) << " Hz, "
      << r.channels << (r.channels == 1 ? " channel" : " channels") << "\n";
  // A carrier-only result is checked before a missing signal, and either one ends the report after
  // a single line.
  if (r.carrierOnly) {
    out << "carrier only: a line at " << Fixed(r.carrierHz, 2) << " Hz (drift " << Fixed(r.driftHzPerMin, 2)
        << " Hz/min, " << r.linesHeard << (r.linesHeard == 1 ? " line" : " lines")
        << " heard) but no 63-chip code at the chip rate on it (code evidence " << Fixed(r.codeEvidence, 1)
        << ", needed " << Fixed(r.codeThreshold, 1) << ")\n";
    return out.str();
  }
  if (!r.signalFound) {
    out << "no signal: no carrier within the search window (best " << Fixed(r.carrier.score, 2)
        << " x noise, needed " << Fixed(r.carrier.threshold, 2) << ")\n";
    return out.str();
  }
  out << "carrier " << Fixed(r.carrierHz, 2) << " Hz at 0 s, drift " << Fixed(r.driftHzPerMin, 2)
      << " Hz/min, line width " << Fixed(r.carrier.spreadHz, 2) << " Hz; code evidence "
      << Fixed(r.codeEvidence, 1) << " (needed " << Fixed(r.codeThreshold, 1) << ")\n";
  out << "chip clock " << Fixed(r.clockPpm, 1) << " ppm against the file's rate\n";
  out << "tracking " << CombiningName(r.tracking);
  if (r.tracking.combining == Combining::Coherent)
    out << " (carrier phase averaged over " << Fixed((2 * r.tracking.referenceHalfChips + 1) * kChipSeconds, 2) << " s)\n";
  else
    out << " (blocks of " << r.tracking.blockChips << " chips added in power)\n";
  out << "stages:\n";
  for (const StageSpan& s : r.stages)
    out << "  " << StageName(s.stage) << " from " << Fixed(s.beginSeconds, 2) << " s to " << Fixed(s.endSeconds, 2) << " s\n";
  // One stage or none means no stage before the keying was detected.
  if (r.stages.size() <= 1) out << "  (no stage before the keying stands out of the noise)\n";
  out << "characters: " << r.characters.size();
  // The count is 0 or 1, so the wording names a single character.
  if (r.incompleteCharacters) out << " (and one cut short by the end, not shown)";
  out << "\n";
  for (const CharacterReport& c : r.characters) {
    // A failed parity prints '?' in the character column and the raw character after PARITY
    // FAILED.
    out << "  " << Fixed(c.seconds, 3) << " s  " << (c.parityOk ? Printable(c.character) : "?") << "  bits "
        << c.bits << (c.parityOk ? "" : "  PARITY FAILED (" + Printable(c.character) + ")") << "  peak "
        << Fixed(c.correlation, 1) << " sigma  margin " << Fixed(c.margin, 1) << "  Eb/N0 " << Fixed(c.ebN0Db, 1) << " dB\n";
  }
  out << "text: " << FormatText(r);
  if (r.levelsKnown) {
    out << "SNR " << Fixed(r.snrDb2500, 1) << " dB in 2500 Hz (C/N0 " << Fixed(r.cn0DbHz, 1)
        << " dB-Hz: the same power over the noise in 1 Hz), Ec/N0 " << Fixed(r.ecN0Db, 1) << " dB, Eb/N0 "
        << Fixed(r.ebN0Db, 1) << " dB, correlation gain " << Fixed(r.correlationGainDb, 1) << " dB (63 chips: 18.0)\n";
  }
  if (r.expected) {
    const ExpectedTally& e = *r.expected;
    out << "expected text: " << e.sent << " sent, " << e.correct << " right, " << e.wrong << " wrong, " << e.missed
        << " missed, " << e.extra << " extra; character error rate " << Fixed(100 * e.CharacterErrorRate(), 1) << " %\n";
  }
  return out.str();
}

std::string FormatJson(const ReceiverResult& r) {
  std::ostringstream out;
  out << "{\n  \"file\": " << JsonString(r.file) << ",\n  \"sample_rate\": " << Fixed(r.inputRate, 0)
      << ",\n  \"channels\": " << r.channels << ",\n  \"seconds\": " << Fixed(r.seconds, 3)
      << ",\n  \"signal_found\": " << (r.signalFound ? "true" : "false")
      << ",\n  \"carrier_only\": " << (r.carrierOnly ? "true" : "false")
      << ",\n  \"code_evidence\": " << Fixed(r.codeEvidence, 2) << ",\n  \"code_threshold\": " << Fixed(r.codeThreshold, 2);
  out << ",\n  \"carrier\": {\"found\": " << (r.carrier.found ? "true" : "false") << ", \"score\": "
      << Fixed(r.carrier.score, 3) << ", \"threshold\": " << Fixed(r.carrier.threshold, 3);
  // Frequency, drift and line width appear whenever a line was found, whether or not a code was
  // found on it.
  if (r.signalFound || r.carrierOnly) {
    out << ", \"frequency_hz\": " << Fixed(r.carrierHz, 3) << ", \"drift_hz_per_min\": " << Fixed(r.driftHzPerMin, 3)
        << ", \"line_width_hz\": " << Fixed(r.carrier.spreadHz, 3);
  }
  out << "}";
  if (r.signalFound) {
    out << ",\n  \"clock_ppm\": " << Fixed(r.clockPpm, 2);
    out << ",\n  \"tracking\": {\"combining\": \"" << CombiningName(r.tracking) << "\", \"block_chips\": "
        << (r.tracking.combining == Combining::Coherent ? 0 : r.tracking.blockChips) << "}";
    out << ",\n  \"stages\": [";
    for (size_t i = 0; i < r.stages.size(); ++i) {
      out << (i ? ",\n    " : "\n    ") << "{\"stage\": \"" << StageName(r.stages[i].stage) << "\", \"begin_s\": "
          << Fixed(r.stages[i].beginSeconds, 3) << ", \"end_s\": " << Fixed(r.stages[i].endSeconds, 3) << "}";
    }
    // An empty array closes on the same line as its opening bracket.
    out << (r.stages.empty() ? "]" : "\n  ]");
  }
  out << ",\n  \"characters\": [";
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    out << (i ? ",\n    " : "\n    ") << "{\"time_s\": " << Fixed(c.seconds, 4) << ", \"char\": "
        << JsonString(c.parityOk ? std::string(1, c.character) : "?") << ", \"data\": "
        << JsonString(std::string(1, c.character)) << ", \"parity_ok\": " << (c.parityOk ? "true" : "false")
        << ", \"bits\": \"" << c.bits << "\", \"peak_sigma\": " << Fixed(c.correlation, 2)
        << ", \"margin_sigma\": " << Fixed(c.margin, 2) << ", \"eb_n0_db\": " << Fixed(c.ebN0Db, 2) << "}";
  }
  out << (r.characters.empty() ? "]" : "\n  ]");
  out << ",\n  \"incomplete_characters\": " << r.incompleteCharacters;
  // Drops the trailing newline; FormatText always ends in one, so size() - 1 cannot wrap.
  out << ",\n  \"text\": " << JsonString(FormatText(r).substr(0, FormatText(r).size() - 1));
  if (r.levelsKnown) {
    out << ",\n  \"levels\": {\"snr_db_2500hz\": " << Fixed(r.snrDb2500, 2) << ", \"cn0_db_hz\": "
        << Fixed(r.cn0DbHz, 2) << ", \"ec_n0_db\": " << Fixed(r.ecN0Db, 2)
        << ", \"eb_n0_db\": " << Fixed(r.ebN0Db, 2) << ", \"correlation_gain_db\": " << Fixed(r.correlationGainDb, 2) << "}";
  }
  if (r.expected) {
    const ExpectedTally& e = *r.expected;
    out << ",\n  \"expected\": {\"sent\": " << e.sent << ", \"correct\": " << e.correct << ", \"wrong\": " << e.wrong
        << ", \"missed\": " << e.missed << ", \"extra\": " << e.extra << ", \"character_error_rate\": "
        << Fixed(e.CharacterErrorRate(), 4) << "}";
  }
  out << "\n}\n";
  return out.str();
}

}  // namespace emesig::dsp
