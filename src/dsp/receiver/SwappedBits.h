#pragma once

#include <vector>

#include "dsp/receiver/CharacterFramer.h"

namespace emesig::dsp {

// A fade (or a burst) that takes one bit's code leaves the bit and the next one,
// where they differ, undecidable: a '1' then a '0' end where a '0' then a '1' do,
// so both readings put every later code in the same place and pass parity alike.
// The other bits still tell which of emesig's characters was sent. A complete
// character that passes parity but is not one emesig keys is put back to the
// keyed character with as many '1's (it ends where the decoded one ends) when
//  - that character is likelier, by the alphabet's log-odds, than every other
//    keyed character laid from the same lead-in, and
//  - the decoded bits are likelier than it only by what weak bits can give (the
//    bits that differ were read in a fade, not over a strong code).
// Its alphabet log-odds are then that character's against the others. Must run
// after WeighAgainstAlphabet, on what the code-timing decoder read.
void PutBackSwappedBits(std::vector<DecodedCharacter>& characters, const std::vector<double>& correlation,
                        const std::vector<double>& phaseZero);

}  // namespace emesig::dsp
