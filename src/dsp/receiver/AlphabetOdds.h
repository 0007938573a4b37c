#pragma once

#include <cstdint>
#include <vector>

#include "dsp/receiver/CharacterFramer.h"

namespace emesig::dsp {

// emesig keys only R and O, so a character is wrong either because its bits spell
// a character emesig never sends (seen at once) or because they were another of
// its characters. This weighs the second: for each complete character, the
// log-likelihood of its bits against the likeliest other keyed character laid
// from the same lead-in (its codes where that character's bits put them, the
// phase-0 chips ahead of its '1's), at the character's level. `correlation` and
// `phaseZero` are what the code-timing decoder read (`phaseZero` may be empty).
// The evidence for a bit pattern laid from `leadInChip`: each code's correlation
// where the pattern puts it, and the phase-0 evidence of the chips ahead of each
// '1', in the units of one bit's correlation (a character's level turns the
// difference between two patterns into log-odds).
double PatternEvidence(const int bits[8], int64_t leadInChip, const std::vector<double>& corr,
                       const std::vector<double>& phaseZero);

void WeighAgainstAlphabet(std::vector<DecodedCharacter>& characters, const std::vector<double>& correlation,
                          const std::vector<double>& phaseZero);

}  // namespace emesig::dsp
