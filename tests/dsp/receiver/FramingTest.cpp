#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dsp/core/ChipCode.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/AlphabetOdds.h"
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

// Correlation peaks where a character's codes lie when laid from `leadIn`.
void AddPeaks(std::vector<double>& corr, const std::string& bits, int64_t leadIn, double peak) {
  int64_t slot = leadIn + kLeadInChips;
  for (char b : bits) {
    slot += (b - '0') * kOneBitDelayChips;
    corr[static_cast<size_t>(slot)] = std::max(corr[static_cast<size_t>(slot)], peak);
    slot += kCodeLength;
  }
}

// Weighed against emesig's two keys, a character that passes parity is shown only
// when it is R or O and its bits are far likelier than the other key's from the
// same lead-in; margins alone no longer decide.
TEST(AlphabetOdds, ShowsOnlyAKeyItsBitsClearlyChoose) {
  struct Case {
    const char* name;
    const char* stream;  // as Timeline; its bits' peaks are 8
    const char* rival;   // another pattern's peaks from the same lead-in, or none
    double rivalPeak;
    bool doubtful;
  };
  const Case cases[] = {
      {"R alone", "L01001010", nullptr, 0, false},
      {"O alone", "L11110010", nullptr, 0, false},
      {"A, sure bits but never keyed", "L10000011", nullptr, 0, true},
      {"R with a faint O beside it", "L01001010", "11110010", 4, false},
      {"R with an O nearly as strong", "L01001010", "11110010", 7.98, true},
      {"O with an R nearly as strong", "L11110010", "01001010", 7.98, true},
  };
  for (const Case& c : cases) {
    std::vector<double> corr(1000, 0.0);
    AddPeaks(corr, std::string(c.stream + 1), 0, 8);
    if (c.rival) AddPeaks(corr, c.rival, 0, c.rivalPeak);
    std::vector<DecodedCharacter> chars = FrameCharacters(Timeline(c.stream));
    ASSERT_EQ(chars.size(), 1u) << c.name;
    EXPECT_FALSE(Doubtful(chars.front())) << c.name << ": unweighed, its margins decide";
    WeighAgainstAlphabet(chars, corr, {});
    EXPECT_TRUE(chars.front().alphabetWeighed) << c.name;
    EXPECT_EQ(Doubtful(chars.front()), c.doubtful)
        << c.name << ", log-odds " << chars.front().alphabetLogOdds;
  }
}

// The phase-0 chips ahead of a '1' count for the key whose bits put them there.
TEST(AlphabetOdds, CountsThePhaseZeroChipsAheadOfOnes) {
  std::vector<double> corr(1000, 0.0), phaseZero(1000, 0.0);
  // R's and O's codes equally strong; only the chips ahead of O's first '1' (its bit 0,
  // chips 3-9) say phase 0, where R sends its bit 0's code.
  AddPeaks(corr, "01001010", 0, 8);
  AddPeaks(corr, "11110010", 0, 8);
  for (int k = kLeadInChips; k < kLeadInChips + kOneBitDelayChips; ++k)
    phaseZero[static_cast<size_t>(k)] = 0.5;
  std::vector<DecodedCharacter> chars = FrameCharacters(Timeline("L01001010"));
  WeighAgainstAlphabet(chars, corr, phaseZero);
  EXPECT_DOUBLE_EQ(chars.front().alphabetLogOdds, 5.0 * -3.5);  // its level 5 times 7 chips of 0.5
  EXPECT_TRUE(Doubtful(chars.front()));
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
