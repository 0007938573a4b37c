#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/receiver/CharacterFramer.h"

namespace emesig::dsp {

struct ExpectedTally {
  int sent = 0, correct = 0, wrong = 0, missed = 0, extra = 0;
  int flagged = 0;  // of the wrong, those shown flagged (failed parity or doubtful), not as a character
  // Slots not decoded right, over the slots: at most 1. Extra characters (shown
  // where nothing was sent) are counted apart, not in the rate.
  double CharacterErrorRate() const { return sent > 0 ? static_cast<double>(wrong + missed) / sent : 0.0; }
};

// Chips a character takes on the air: the lead-in and eight codes, 7 chips more per '1'.
int CharacterChips(char c);

// Compares complete decoded characters with `text` sent over and over (emesig
// sends "RO"): lays the expected characters' slots along the chip timeline
// through the first decoded character, across [beginChip, endChip), and counts
// each slot right, wrong (also a character shown flagged, counted apart too),
// missed, and any extra character.
ExpectedTally CompareWithExpected(const std::vector<DecodedCharacter>& decoded, const std::string& text,
                                  int64_t beginChip, int64_t endChip);

}  // namespace emesig::dsp
