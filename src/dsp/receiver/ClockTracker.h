#pragma once

#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/receiver/BitStartCorrelations.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/ChipTiming.h"

namespace emesig::dsp {

// The chip clock against the file's sample clock, from the decoded characters:
// each character's code timing is measured to a fraction of a sample, and the
// timings of characters that follow each other without a gap are fitted against
// the chips they must span. `ppm` > 0: the chips come slower than the nominal
// rate says (the recording's clock runs fast against the sender's).
struct ClockEstimate {
  bool ok = false;
  double ppm = 0;
  int characters = 0;  // used in the fit
};

// `grids` holds the run despread on every offset (all 16); `offset` is the one decoded.
ClockEstimate EstimateClock(const BitStartCorrelations& grids, int offset,
                            const std::vector<DecodedCharacter>& characters);

// The baseband read on the chips' own clock: sample n taken at n (1 + ppm 1e-6)
// of the input, band-limited (libsoxr) so nothing in the band is filtered away.
std::vector<Complex> Rescale(const std::vector<Complex>& baseband, double ppm);
HeldBaseband Rescale(const HeldBaseband& baseband, double ppm);
// The same samples written over `baseband` itself, so the run is held once.
void RescaleInPlace(HeldBaseband& baseband, double ppm);

}  // namespace emesig::dsp
