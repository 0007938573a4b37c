/*
 * Scores each complete decoded character against the likeliest other keyed character laid from the
 * same lead-in. PatternEvidence walks a bit pattern's slots, adding the phase-0 chips of each
 * '1''s delay and the code correlation at each code start; WeighAgainstAlphabet takes the
 * character's own evidence less its best rival's and scales the difference by the character's
 * level.
 */
#include "dsp/receiver/AlphabetOdds.h"

#include <algorithm>
#include <limits>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

// A code past the end counts 0.
double PatternEvidence(const int bits[kBitsPerCharacter], int64_t leadInChip, const std::vector<double>& corr,
                       const std::vector<double>& phaseZero) {
  const auto chips = static_cast<int64_t>(phaseZero.size());
  const auto positions = static_cast<int64_t>(corr.size());
  double sum = 0;
  int64_t slot = leadInChip + kLeadInChips;
  for (int b = 0; b < kBitsPerCharacter; ++b) {
    if (bits[b]) {
      // Only the delay chips inside phaseZero count, so an empty phaseZero adds nothing.
      for (int64_t k = std::max<int64_t>(slot, 0); k < std::min(slot + kOneBitDelayChips, chips); ++k)
        sum += phaseZero[static_cast<size_t>(k)];
      slot += kOneBitDelayChips;
    }
    // A slot before chip 0 or past corr also counts 0, as a code past the end does.
    if (slot >= 0 && slot < positions) sum += corr[static_cast<size_t>(slot)];
    slot += kCodeLength;
  }
  return sum;
}

void WeighAgainstAlphabet(std::vector<DecodedCharacter>& characters, const std::vector<double>& correlation,
                          const std::vector<double>& phaseZero) {
  for (DecodedCharacter& c : characters) {
    if (!c.complete) continue;
    const double own = PatternEvidence(c.bits, c.leadInChip, correlation, phaseZero);
    double rival = -std::numeric_limits<double>::infinity();
    for (const char* k = kKeyedCharacters; *k != '\0'; ++k) {
      if (*k == c.character) continue;
      int bits[kBitsPerCharacter];
      BitsOfCharacter(*k, bits);
      rival = std::max(rival, PatternEvidence(bits, c.leadInChip, correlation, phaseZero));
    }
    // A negative mean metric is clamped to zero, so a character below noise gets no odds either
    // way.
    c.alphabetLogOdds = std::max(c.meanMetric, 0.0) * (own - rival);
    c.alphabetWeighed = true;
  }
}

}  // namespace emesig::dsp
