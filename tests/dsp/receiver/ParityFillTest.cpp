// A parity bit and the next character's first bit, read swapped where a burst took
// both codes, put back the way the two parities say.
#include <gtest/gtest.h>

#include <string>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CarrierTrial.h"

namespace emesig::dsp {
namespace {

// A complete character from its bits as sent (bit 0 first, parity last), its codes
// read at `level` sigmas with every bit `margin` ahead of the other value.
DecodedCharacter Character(const std::string& bits, int64_t leadIn, double level, double margin) {
  DecodedCharacter c;
  c.leadInChip = leadIn;
  int ones = 0;
  for (int b = 0; b < kBitsPerCharacter; ++b) {
    c.bits[b] = bits[static_cast<size_t>(b)] == '1' ? 1 : 0;
    ones += c.bits[b];
    c.bitMargins[b] = c.swapMargins[b] = margin;
  }
  c.endChip = leadIn + kLeadInChips + kBitsPerCharacter * kCodeLength + ones * kOneBitDelayChips;
  c.bitCount = kBitsPerCharacter;
  c.complete = true;
  c.parityOk = OddParity(c.bits);
  int value = 0;
  for (int i = 0; i < kDataBits; ++i) value |= c.bits[i] << i;
  c.character = static_cast<char>(value);
  c.meanMetric = level;
  c.margin = c.secondMargin = margin;
  return c;
}

struct Case {
  const char* name;
  const char* first;   // as decoded
  const char* second;  // as decoded, framed from where the first ends
  double lostMargin;   // the two codes' margins for the reading decoded
  int64_t gap;         // chips between the first's end and the second's lead-in
  const char* firstAfter;
  const char* secondAfter;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// 'R' (01001010) then 'O' (11110010) sent.
const Case kCases[] = {
    // The burst took both codes: nothing in them prefers the reading decoded.
    {"both_codes_lost_swap_put_back", "01001011", "01110010", 0.0, 0, "01001010", "11110010"},
    {"first_one_read_as_zero", "01001010", "01110010", 0.0, 0, "01001010", "01110010"},
    // Codes that were heard outweigh the two parities: something else is wrong.
    {"codes_clear_left_as_read", "01001011", "01110010", 1.0, 0, "01001011", "01110010"},
    {"not_back_to_back_left_as_read", "01001011", "01110010", 0.0, 20, "01001011", "01110010"},
};

class ParityFill : public ::testing::TestWithParam<Case> {};

TEST_P(ParityFill, PutsBackOnlyASwapBothParitiesRefuse) {
  const Case& c = GetParam();
  constexpr double kLevel = 10;
  Attempt a;
  a.kept.push_back(Character(c.first, 1000, kLevel, 3.0));
  a.kept.push_back(Character(c.second, a.kept[0].endChip + c.gap, kLevel, 3.0));
  a.kept[0].bitMargins[kBitsPerCharacter - 1] = c.lostMargin;
  a.kept[1].bitMargins[0] = c.lostMargin;
  // Weighed against emesig's characters as read: neither is one of them.
  constexpr double kAsReadLogOdds = -20;
  for (DecodedCharacter& d : a.kept) {
    d.alphabetWeighed = true;
    d.alphabetLogOdds = kAsReadLogOdds;
  }
  FillParityAcrossBoundaries(a);
  std::string after[2];
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < kBitsPerCharacter; ++b)
      after[i] += a.kept[static_cast<size_t>(i)].bits[b] ? '1' : '0';
  EXPECT_EQ(after[0], c.firstAfter);
  EXPECT_EQ(after[1], c.secondAfter);
  if (after[0] == c.first) {
    for (const DecodedCharacter& d : a.kept) EXPECT_EQ(d.alphabetLogOdds, kAsReadLogOdds);
    return;
  }
  // Put back: both pass, the characters and the framing follow, the bits the
  // parities decided are shown as sure, and the odds of the bits as read are
  // dropped (the receiver weighs the characters again).
  for (const DecodedCharacter& d : a.kept) {
    EXPECT_TRUE(d.parityOk);
    EXPECT_FALSE(d.alphabetWeighed);
    EXPECT_FALSE(Doubtful(d));
  }
  EXPECT_EQ(a.kept[0].character, 'R');
  EXPECT_EQ(a.kept[1].character, 'O');
  EXPECT_EQ(a.kept[0].endChip, a.kept[1].leadInChip);
  EXPECT_EQ(a.kept[1].endChip, Character(c.secondAfter, a.kept[1].leadInChip, kLevel, 3.0).endChip);
}

INSTANTIATE_TEST_SUITE_P(Characters, ParityFill, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
