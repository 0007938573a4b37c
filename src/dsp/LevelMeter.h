#pragma once

#include <vector>

#include "dsp/CharacterFramer.h"
#include "dsp/ChipTiming.h"

namespace emesig::dsp {

// Signal and noise measured over the chips of the decoded characters.
struct Levels {
  bool known = false;
  double ecN0 = 0;                 // per chip, linear
  double noisePerChip = 0;         // measured beside the decoded chips
  std::vector<double> ebN0;        // per character, linear
};

Levels MeasureLevels(const Despread& despread, const TrackingPlan& plan, double chipNoise,
                     const std::vector<DecodedCharacter>& characters);

}  // namespace emesig::dsp
