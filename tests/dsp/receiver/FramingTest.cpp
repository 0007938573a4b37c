#include <gtest/gtest.h>

#include <string>

#include "dsp/core/ChipCode.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/CodeTimingDecoder.h"
#include "dsp/receiver/ExpectedText.h"

namespace emesig::dsp {
namespace {

// Builds a timeline from a bit stream: 'L' a lead-in, '0'/'1' a bit, '|' a break.
std::vector<KeyingEvent> Timeline(const std::string& stream) {
  std::vector<KeyingEvent> events;
  int64_t chip = 0;
  for (char c : stream) {
    if (c == 'L') {
      events.push_back({KeyingEvent::Kind::LeadIn, chip, 0, 0, 0});
      chip += kLeadInChips;
    } else if (c == '|')
      events.push_back({KeyingEvent::Kind::Break, chip, 0, 0, 0});
    else {
      int bit = c - '0';
      chip += bit * kOneBitDelayChips;
      events.push_back({KeyingEvent::Kind::Bit, chip, bit, 5.0, 1.0});
      chip += kCodeLength;
    }
  }
  return events;
}

TEST(CharacterFramer, TableOfBitStreams) {
  struct Case {
    const char* stream;
    std::string expect;  // per character: the char, '?' parity failed, '~' incomplete
  };
  const Case cases[] = {
      {"L01001010", "R"},  // R: bits 0100101, parity 0
      {"L11110010", "O"},  // O
      {"L01001010L11110010", "RO"},
      {"L10000011", "A"},  // two ones in the data: parity 1
      {"L00000001", std::string(1, '\0')},
      {"L11111110", "\x7F"},
      {"L01001011", "?"},        // parity fails: shown, not dropped
      {"L0100101", "~"},         // cut short by the end
      {"L010|L11110010", "~O"},  // signal lost mid-character
      {"0101L01001010", "R"},    // bits before any lead-in frame nothing
  };
  for (const Case& c : cases) {
    std::vector<DecodedCharacter> chars = FrameCharacters(Timeline(c.stream));
    std::string got;
    for (const auto& ch : chars) got += !ch.complete ? '~' : !ch.parityOk ? '?' : ch.character;
    EXPECT_EQ(got, c.expect) << c.stream;
  }
}

TEST(CharacterFramer, CharacterLengthsInChips) {
  EXPECT_EQ(CharacterChips('R'), 528);
  EXPECT_EQ(CharacterChips('O'), 542);
  EXPECT_EQ(CharacterChips('A'), 528);
  EXPECT_EQ(CharacterChips('\0'), 514);
  EXPECT_EQ(CharacterChips('\x7F'), 556);
}

// Ideal correlations of R, O, R with noise-free peaks: the decoder finds the code
// timing, every bit, and the framing; the idle stretch before stays idle.
TEST(CodeTimingDecoder, FollowsTheGrammarThroughIdealCorrelations) {
  const std::string bits =
      "01001010"
      "11110010"
      "01001010";
  std::vector<double> corr(2000, 0.0);
  int64_t chip = 200 + kLeadInChips;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i > 0 && i % 8 == 0) chip += kLeadInChips;
    int bit = bits[i] - '0';
    chip += bit * kOneBitDelayChips;
    corr[static_cast<size_t>(chip)] = 8.0;
    chip += kCodeLength;
  }
  std::vector<DecodedCharacter> chars = FrameCharacters(CodeTimingDecoder(DecoderCosts{}).Decode(corr));
  std::string got;
  for (const auto& c : chars)
    if (c.complete) got += c.parityOk ? c.character : '?';
  EXPECT_EQ(got, "ROR");
  ASSERT_FALSE(chars.empty());
  EXPECT_EQ(chars.front().leadInChip, 200);
}

// A character's weakest bits: a character that passes parity is doubtful when two
// weak bits, or a weak bit and the next one of the other value (swapped, they end
// where they did), leave a wrong character likely at its level; one that fails
// parity is flagged as such, not as doubtful.
TEST(CharacterFramer, FlagsACharacterWhoseWeakestBitsAreUnsure) {
  // R is sent as 0 1 0 0 1 0 1 0: bit 2 is followed by a bit of its own value.
  auto framed = [](std::vector<std::pair<int, double>> weak) {
    std::vector<KeyingEvent> events = Timeline("L01001010");
    double margins[] = {6, 6, 6, 6, 6, 6, 6, 6};
    for (auto [bit, m] : weak) margins[bit] = m;
    int bit = 0;
    for (KeyingEvent& e : events)
      if (e.kind == KeyingEvent::Kind::Bit) e.rival = e.metric - margins[bit++];
    return FrameCharacters(events).front();
  };
  const DecodedCharacter sure = framed({{1, 3}, {4, 4}}), twoWeak = framed({{2, 0.05}, {3, 0.1}});
  EXPECT_DOUBLE_EQ(sure.margin, 3);
  EXPECT_DOUBLE_EQ(sure.secondMargin, 4);
  EXPECT_FALSE(Doubtful(sure));
  EXPECT_TRUE(Doubtful(twoWeak));
  // One weak bit before a bit of its own value cannot make another character that
  // passes parity; before one of the other value it can.
  EXPECT_FALSE(Doubtful(framed({{2, 0.02}})));
  EXPECT_TRUE(Doubtful(framed({{1, 0.02}})));
  DecodedCharacter failed = twoWeak;
  failed.parityOk = false;
  EXPECT_FALSE(Doubtful(failed));
}

TEST(ExpectedText, CountsRightWrongFlaggedMissedAndExtra) {
  auto make = [](int64_t lead, char c, bool ok, double margins = 6) {
    DecodedCharacter d;
    d.leadInChip = lead;
    d.character = c;
    d.complete = true;
    d.parityOk = ok;
    d.meanMetric = 6;
    d.margin = d.secondMargin = margins;
    return d;
  };
  // Slots of R O R O R from chip 100: 100, 628, 1170, 1698, 2240; the run ends at 2800.
  std::vector<DecodedCharacter> decoded = {make(100, 'R', true), make(628, 'O', false), make(1698, 'O', true),
                                           make(1900, 'X', true), make(2240, 'R', true, 0.02)};
  ExpectedTally t = CompareWithExpected(decoded, "RO", 100, 2800);
  EXPECT_EQ(t.sent, 5);
  EXPECT_EQ(t.correct, 2);
  EXPECT_EQ(t.wrong, 2);    // the parity failure and the doubtful R, both shown flagged
  EXPECT_EQ(t.flagged, 2);  // so none was shown wrong
  EXPECT_EQ(t.missed, 1);
  EXPECT_EQ(t.extra, 1);
  EXPECT_DOUBLE_EQ(t.CharacterErrorRate(), 0.6);  // wrong and missed over sent; the extra apart
  // However many extras a lost lock adds, the rate never passes 100 %.
  ExpectedTally lost{10, 0, 4, 6, 9};
  EXPECT_DOUBLE_EQ(lost.CharacterErrorRate(), 1.0);
}

}  // namespace
}  // namespace emesig::dsp
