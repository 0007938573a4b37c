#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/receiver/CharacterFramer.h"

namespace emesig::dsp {

// The phase each chip was sent at, as far as the decoded characters tell it:
// 0 for 0 degrees, 1 for 90, -1 where no character accounts for the chip.
std::vector<int8_t> KeyedChipPhases(const std::vector<DecodedCharacter>& characters, size_t chipCount);

// The carrier line measured with the keying taken off: over the chips the
// characters account for, each baseband sample is turned back by its chip's
// phase, so the signal's whole power sits in one line (faded, spread) over
// white noise. Power and noise are per baseband sample.
struct KeyedLine {
  bool ok = false;
  double signalPower = 0;   // the line's power over the noise floor, whatever its width
  double noisePower = 0;    // the floor beside the line, over the whole baseband rate
  double widthHz = 0;       // full width at half power, the spectrum's resolution taken out
  double resolutionHz = 0;  // bin spacing of the spectrum the width was read from
};

// `offset` is chip 0's first baseband sample. Widths from a fraction of a hertz
// to beyond 50 Hz: the spectrum's resolution is the coarsest that still resolves
// the line, so a wide line gets the most averaging.
KeyedLine MeasureKeyedLine(const std::vector<Complex>& baseband, int offset,
                           const std::vector<int8_t>& phases);
KeyedLine MeasureKeyedLine(const HeldBaseband& baseband, int offset, const std::vector<int8_t>& phases);

}  // namespace emesig::dsp
