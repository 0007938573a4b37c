/*
 * Checks the report writer on hand-built ReceiverResults: the decoded text with its gap marks,
 * escaping for the terminal against JSON, UTF-8 repair of file names, the tab-separated label
 * track, and the too-short-recording message from a Receiver fed directly. At places a character
 * by chip and length, and Found wraps a list of them in a result whose signal was found. Times
 * follow chips at 0.1 s each, so the label track's seconds follow straight from the chip
 * constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/Progress.h"
#include "dsp/report/ReportWriter.h"

namespace emesig::dsp {
namespace {

// R and O as keyed: 507 chips plus 7 for each '1'.
constexpr int64_t kR = 528, kO = 542;

// The bits field is the same for every character; only start, end, character and parity vary
// between cases.
CharacterReport At(int64_t chip, int64_t length, char c, bool parity = true) {
  CharacterReport r;
  r.leadInChip = chip;
  r.endChip = chip + length;
  // 0.1 s a chip: an R of 528 chips ends at 52.8 s.
  r.seconds = static_cast<double>(chip) * 0.1;
  r.endSeconds = static_cast<double>(chip + length) * 0.1;
  r.character = c;
  r.parityOk = parity;
  r.bits = "01001010";
  return r;
}

ReceiverResult Found(std::vector<CharacterReport> characters) {
  ReceiverResult r;
  r.signalFound = true;
  r.characters = std::move(characters);
  return r;
}

// Every slot between two decided characters is accounted for, whatever their lengths.
TEST(ReportWriter, MarksSlotsWithNoCharacter) {
  struct Case {
    std::vector<CharacterReport> chars;
    std::string text;
  } cases[] = {
      {{At(0, kR, 'R'), At(kR, kO, 'O'), At(kR + kO, kR, 'R')}, "ROR"},
      {{At(0, kR, 'R'), At(kR + kO, kR, 'R')}, "R_R"},
      {{At(0, kR, 'R'), At(kR + kO + kR + kO, kR, 'R', false)}, "R___?"},
      {{At(100, kO, 'O')}, "O"},
      {{}, ""},
  };
  // The third case leaves chips 528 to 1612 empty, kO+kR+kO, three slots and so three '_'; its
  // parity-failed R prints as '?'. A lone character at chip 100 gets no leading mark, and
  // FormatText is the same text with a newline.
  for (const Case& c : cases) {
    ReceiverResult r = Found(c.chars);
    EXPECT_EQ(DecodedText(r), c.text);
    EXPECT_EQ(FormatText(r), c.text + "\n");
  }
}

// Control characters are C escapes for a terminal, JSON escapes in the document.
TEST(ReportWriter, TextEscapedForTheTerminalOnly) {
  ReceiverResult r = Found({At(0, kR, '\x0F'), At(kR, kO, '"')});
  EXPECT_EQ(FormatText(r), "\\x0F\"\n");
  const nlohmann::ordered_json doc = JsonReport(r, ReportFrame{});
  EXPECT_EQ(doc["text"], std::string("\x0F\""));
  EXPECT_NE(doc.dump().find("\\u000f"), std::string::npos);
}

TEST(ReportWriter, Utf8PassesAndOtherBytesAreReplaced) {
  struct Case {
    std::string in, out;
    bool exact;
  } cases[] = {
      {"plain.wav", "plain.wav", true},
      {"\xC3\x9C"
       "bertragung-\xE6\x9C\x88.wav",
       "\xC3\x9C"
       "bertragung-\xE6\x9C\x88.wav",
       true},
      {"caf\xE9.wav", "caf\xEF\xBF\xBD.wav", false},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a surrogate
      {"\xF0\x9F\x8C\x95", "\xF0\x9F\x8C\x95", true},
  };
  // exact comes back true only when the input is already valid UTF-8; each bad byte becomes U+FFFD
  // (EF BF BD): one for a lone E9, two for the overlong pair, three for the surrogate.
  for (const Case& c : cases) {
    bool exact = false;
    EXPECT_EQ(Utf8OrReplaced(c.in, exact), c.out);
    EXPECT_EQ(exact, c.exact);
  }
  ReportFrame frame;
  frame.file = "caf\xE9.wav";
  // file_bytes keeps the eight raw bytes of the name in hex, E9 included, so the true name
  // survives the replacement, and dump() must not throw on it.
  const nlohmann::ordered_json doc = JsonFrame(frame, "decode");
  EXPECT_EQ(doc["file_bytes"], "636166e92e776176");
  EXPECT_NO_THROW((void)doc.dump());
}

TEST(ReportWriter, LabelTrack) {
  ReceiverResult r = Found({At(0, kR, 'R'), At(kR + kO, kR, 'R', false)});
  r.stages = {{Stage::Sine, 0.5, 1.25}};
  // The stage line comes first. The second R starts at chip 1070, 107.0 s, so the gap from 52.8 s
  // to 107.0 s gets its own "_" line.
  EXPECT_EQ(FormatLabels(r),
            "0.500000\t1.250000\tsine\n"
            "0.000000\t52.800000\tR\n"
            "52.800000\t107.000000\t_ (none decided)\n"
            "107.000000\t159.800000\t? (parity failed: R)\n");
}

// A recording shorter than one spectrum segment cannot be searched at all: the report
// says so, not "no carrier" against a threshold of 0.
TEST(ReportWriter, RecordingTooShortToSearchIsToldAsSuch) {
  struct Case {
    double seconds;
    bool searched;
  } cases[] = {{0.0, false}, {0.1, false}, {0.26, false}, {0.3, true}};
  // 0.26 s is 3120 samples at 12000 Hz, still under the 0.27 s a search needs; 0.3 s is searched,
  // and only then is the JSON threshold not null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    constexpr double kRate = 12000;
    Receiver receiver(ReceiverSettings{}, kRate);
    std::vector<float> tone(static_cast<size_t>(c.seconds * kRate));
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] =
          static_cast<float>(0.5 * std::sin(2 * M_PI * kNominalCarrier * static_cast<double>(i) / kRate));
    receiver.Push(tone);
    Progress quiet(false);
    ReceiverResult r = receiver.Finish(quiet);
    std::string report = FormatReport(r);
    EXPECT_EQ(report.find("too short to search for a carrier") != std::string::npos, !c.searched) << report;
    EXPECT_EQ(report.find("it takes 0.27 s at least") != std::string::npos, !c.searched) << report;
    EXPECT_EQ(nlohmann::json::parse(FormatJson(r))["carrier"]["threshold"].is_null(), !c.searched);
  }
}

}  // namespace
}  // namespace emesig::dsp
