/*
 * Keys a character as tone chips written at WritePos, echoing it to the console as it goes. A
 * character is three phase-0 lead-in chips, then seven data bits from the lowest, then a parity
 * bit. Each bit sends the whole code table; a '1' first sends seven phase-0 chips.
 */
#include "synthesis/Keying.h"

#include "control/Console.h"
#include "state/State.h"
#include "synthesis/ToneWriter.h"

namespace emesig {

namespace {

constexpr int kLeadInChips = 3;
constexpr int kOneBitDelayChips = 7;  // a '1' is the code started this many chips later
constexpr int kDataBits = 7;
constexpr int16_t kPhaseOfChipZero = 0;
constexpr int16_t kPhaseOfChipOne = 90;

void WriteChip(int16_t phase) {
  ChipPhase = phase;
  WriteToneSegment(WritePos, ChipPhase, CyclesPerChip);
}

void WritePhaseZeroChips(int count) {
  for (int i = 0; i < count; ++i) WriteChip(kPhaseOfChipZero);
}

void WriteCode() {
  for (int i = 1; i <= CodeLength; ++i) {
    // A nonzero code chip is sent at phase 90 and a zero chip at phase 0.
    WriteChip(CodeChips[i] != 0 ? kPhaseOfChipOne : kPhaseOfChipZero);
  }
}

}  // namespace

void SendZeroBit() {
  WriteCode();
  WriteChar('0');
}

void SendOneBit() {
  WritePhaseZeroChips(kOneBitDelayChips);
  WriteCode();
  WriteChar('1');
}

void SendCharacter(uint8_t character) {
  WritePhaseZeroChips(kLeadInChips);
  WriteChar(static_cast<char>(character));
  WriteText(": ");
  int ones = 0;
  for (int bit = 0; bit < kDataBits; ++bit) {
    if ((character >> bit) & 1) {
      ++ones;
      SendOneBit();
    } else {
      SendZeroBit();
    }
  }
  // Odd parity over the eight bits sent.
  if (ones % 2 == 1) {
    // For example, 'A' (0x41) has two ones among its seven bits, so a '1' goes last and three of
    // the eight bits sent are ones.
    SendZeroBit();
  } else {
    SendOneBit();
  }
  EndLine();
}

}  // namespace emesig
