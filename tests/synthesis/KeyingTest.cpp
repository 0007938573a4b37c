#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/Console.h"
#include "support/ExpectedSignal.h"
#include "support/ProgramHarness.h"
#include "synthesis/CountScript.h"
#include "synthesis/Keying.h"
#include "synthesis/MaxLengthCode.h"

namespace emesig::test {
namespace {

// A chip as seen at the key test ahead of its write.
struct Chip {
  int16_t phase;
  int16_t start;
  std::string echo;  // the echo line at that moment
};

// The chips that bits (as sent, bit 0 first) must give, and after which chip each bit ends.
struct Keyed {
  std::vector<int16_t> phases;
  std::vector<size_t> bitEnds;
};

Keyed Expect(const std::string& bits, const std::string& code) {
  Keyed keyed;
  keyed.phases.assign(3, 0);
  for (char bit : bits) {
    if (bit == '1') keyed.phases.insert(keyed.phases.end(), 7, 0);
    for (char chip : code) keyed.phases.push_back(chip == '1' ? 90 : 0);
    keyed.bitEnds.push_back(keyed.phases.size());
  }
  return keyed;
}

class KeyingTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SamplesPerCycle = 16;
    CyclesPerChip = 8;
    CodeLength = 63;
    MakeMaxLengthCode(CodeLength);
    HoldPlayPosition(bus, 8192);  // the last byte of a pass: past every chip from 0..8191
    SetTextWindow(1, 21, 80, 25);
    console.beforeKeyTest = [this](int) {
      chips.push_back({ChipPhase, WritePos, console.screen.Row(console.screen.CursorRow())});
    };
  }

  ::testing::AssertionResult RingHoldsChip(const Chip& chip) const {
    const int k0 = chip.phase == 90 ? 4 : 0;
    for (int i = 0; i < kChipBytes; ++i) {
      const int position = chip.start + i;
      if (bus.storage[position] != kCycle[(k0 + i) % 16]) {
        return ::testing::AssertionFailure() << "chip at " << chip.start << ", phase " << chip.phase
                                             << ": wrong byte at ring position " << position;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<Chip> chips;
};

struct CharacterCase {
  const char* name;
  uint8_t character;
  std::string bits;  // as sent, bit 0 first, parity last
  size_t chips;
  int16_t writePos;  // after the character, from 0
};

class SendCharacterTest : public KeyingTest, public ::testing::WithParamInterface<CharacterCase> {};

TEST_P(SendCharacterTest, KeysTheBitsAndEchoesEachOnceItsChipsAreWritten) {
  const CharacterCase& c = GetParam();
  const Keyed keyed = Expect(c.bits, kCode63);
  ASSERT_EQ(keyed.phases.size(), c.chips);
  const std::string head = std::string(1, static_cast<char>(c.character)) + ": ";

  SendCharacter(c.character);

  EXPECT_EQ(console.screen.Row(21), head + c.bits);
  EXPECT_EQ(console.screen.CursorRow(), 22);
  EXPECT_EQ(WritePos, c.writePos);
  ASSERT_EQ(chips.size(), c.chips) << "one wait, so one key test, per chip";
  size_t bitsDone = 0;
  for (size_t j = 0; j < chips.size(); ++j) {
    SCOPED_TRACE("chip " + std::to_string(j + 1));
    EXPECT_EQ(chips[j].phase, keyed.phases[j]);
    EXPECT_EQ(chips[j].start, static_cast<int>(j * kChipBytes % RingSize));
    while (bitsDone < keyed.bitEnds.size() && keyed.bitEnds[bitsDone] <= j) ++bitsDone;
    std::string shown = j < 3 ? "" : head + c.bits.substr(0, bitsDone);
    shown.erase(shown.find_last_not_of(' ') + 1);  // a screen row ends at its last non-blank
    EXPECT_EQ(chips[j].echo, shown);
  }
  // The last ring's worth of chips is what the ring now holds.
  for (size_t j = chips.size() - RingSize / kChipBytes; j < chips.size(); ++j) {
    EXPECT_TRUE(RingHoldsChip(chips[j]));
  }
}

INSTANTIATE_TEST_SUITE_P(Characters, SendCharacterTest,
                         ::testing::Values(CharacterCase{"R", 'R', "01001010", 528, 2048},
                                           CharacterCase{"O", 'O', "11110010", 542, 3840},
                                           CharacterCase{"A", 'A', "10000011", 528, 2048},
                                           CharacterCase{"Code0", 0x00, "00000001", 514, 256},
                                           CharacterCase{"Code7F", 0x7F, "11111110", 556, 5632},
                                           // bit 7 is neither sent nor counted
                                           CharacterCase{"RWithBit7", 'R' | 0x80, "01001010", 528, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyingTest, EmptyCodeLeavesOnlyTheDelayChipsOfAOneBit) {
  CodeLength = 0;
  SendZeroBit();
  EXPECT_TRUE(chips.empty());
  EXPECT_EQ(console.screen.Row(21), "0");
  SendOneBit();
  EXPECT_EQ(chips.size(), 7u);
  EXPECT_EQ(console.screen.Row(21), "01");
  chips.clear();
  EndLine();
  SendCharacter('R');  // three '1' bits: lead-in and their delay chips only
  EXPECT_EQ(chips.size(), 3u + 3 * 7);
  EXPECT_EQ(console.screen.Row(22), "R: 01001010");
  for (const Chip& chip : chips) EXPECT_EQ(chip.phase, 0);
}

TEST_F(KeyingTest, KeyDuringKeyingEndsTheProgramWithTheLineAsFarAsItGot) {
  console.beforeKeyTest = [this](int test) {
    chips.push_back({ChipPhase, WritePos, {}});
    if (test == 100) console.Press({' '});  // within bit 1, a '1' bit (chips 67..136)
  };
  ProgramExit exit = ExpectEnd([] { SendCharacter('R'); });
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(chips.size(), 100u);
  EXPECT_EQ(console.screen.Row(21), "R: 0");
  EXPECT_EQ(console.keys.size(), 1u);
}

}  // namespace
}  // namespace emesig::test
