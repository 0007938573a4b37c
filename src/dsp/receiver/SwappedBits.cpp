#include "dsp/receiver/SwappedBits.h"

#include <algorithm>
#include <limits>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/AlphabetOdds.h"

namespace emesig::dsp {

namespace {

// The log-odds a put-back character needs over every other keyed one: the
// alphabet's own doubt threshold (CharacterFramer's, e^3 or 20 to 1).
constexpr double kPutBackLogOdds = 3.0;
// The most the decoded bits may be likelier than the put-back character (log-odds):
// a swap in a fade costs the faded bit's margin, a few units; a strong code read
// elsewhere (a lead-in misplaced, another signal) costs tens, and is left flagged.
constexpr double kMostSwapCost = 6.0;

int Ones(const int bits[kBitsPerCharacter]) {
  return static_cast<int>(std::count(bits, bits + kBitsPerCharacter, 1));
}

}  // namespace

void PutBackSwappedBits(std::vector<DecodedCharacter>& characters, const std::vector<double>& correlation,
                        const std::vector<double>& phaseZero) {
  for (DecodedCharacter& c : characters) {
    if (!c.complete || !c.parityOk || KeyedByEmesig(c.character) || c.meanMetric <= 0) continue;
    const double own = PatternEvidence(c.bits, c.leadInChip, correlation, phaseZero);
    char chosen = '\0';
    double chosenEvidence = -std::numeric_limits<double>::infinity();
    double rival = -std::numeric_limits<double>::infinity();
    for (const char* k = kKeyedCharacters; *k != '\0'; ++k) {
      int bits[kBitsPerCharacter];
      BitsOfCharacter(*k, bits);
      const double evidence = PatternEvidence(bits, c.leadInChip, correlation, phaseZero);
      if (Ones(bits) == Ones(c.bits) && evidence > chosenEvidence) {
        rival = std::max(rival, chosenEvidence);
        chosen = *k;
        chosenEvidence = evidence;
      } else {
        rival = std::max(rival, evidence);
      }
    }
    if (chosen == '\0') continue;
    const double odds = c.meanMetric * (chosenEvidence - rival);
    const double cost = c.meanMetric * (own - chosenEvidence);
    if (odds < kPutBackLogOdds || cost > kMostSwapCost) continue;
    BitsOfCharacter(chosen, c.bits);
    SpellCharacter(c);
    c.alphabetLogOdds = odds;
    c.alphabetWeighed = true;
  }
}

}  // namespace emesig::dsp
