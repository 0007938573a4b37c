#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/receiver/CodeTimingDecoder.h"

namespace emesig::dsp {

struct DecodedCharacter {
  int64_t leadInChip = 0;
  int64_t endChip = 0;  // one past the last chip of the parity bit's code
  int bits[8] = {};     // as sent: data bits 0..6, then parity
  int bitCount = 0;     // 8 for a complete character
  bool complete = false;
  bool parityOk = false;
  char character = '?';   // the 7 data bits (only meaningful when complete)
  double meanMetric = 0;  // mean normalised correlation of its bits
  double meanMetricSquare = 0;
  double margin = 0;           // the smallest gap between a bit's correlation and the other value's
  double secondMargin = 0;     // the next smallest
  double bitMargins[8] = {};   // each bit's gap, as margin
  double swapMargins[8] = {};  // what bit b swapped with bit b + 1 would lose (when they differ)
  // Log-odds of its bits against the likeliest other character emesig keys
  // (WeighAgainstAlphabet), once weighed.
  bool alphabetWeighed = false;
  double alphabetLogOdds = 0;
};

// Groups the decoded timeline into characters: a lead-in, then seven data bits
// least significant first and a parity bit that makes the ones odd. A character
// cut short (the run ended or the signal was lost) is kept as incomplete.
std::vector<DecodedCharacter> FrameCharacters(const std::vector<KeyingEvent>& events);

// True when the eight bits hold an odd number of ones.
bool OddParity(const int bits[8]);

// The eight bits sent for `c`: its seven data bits, least significant first, and
// the parity bit that makes the ones odd.
void BitsOfCharacter(char c, int bits[8]);

// The character a complete one's bits spell, and whether they pass parity; its
// weighing against emesig's characters, of the bits before, is dropped.
void SpellCharacter(DecodedCharacter& c);

// True for the characters emesig keys (R and O).
bool KeyedByEmesig(char c);

// True when a complete character that passes parity may still be wrong. Once
// weighed against emesig's characters, it is doubtful when it is not one of them
// (its bits are wrong, whatever their margins), or when its log-odds against the
// other one are low. Unweighed, its weakest bits decide, as follows. A wrong
// character passes parity only with two bits (or more) wrong: either two weak bits
// wrong alike, or a weak bit and the next one of the other value swapped, which
// leaves every later code where it was (a '1' then a '0' end where a '0' then a '1'
// do), so the swap costs the weak bit's margin alone. The bits' margins, weighed
// by their level, say how likely either is.
bool Doubtful(const DecodedCharacter& c);
// The log-odds against the likeliest of those errors.
double SureLogOdds(const DecodedCharacter& c);

}  // namespace emesig::dsp
