#pragma once

#include <vector>

#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/KeyedLine.h"

namespace emesig::dsp {

// Signal and noise measured over the chips of the decoded characters.
struct Levels {
  bool known = false;
  double ecN0 = 0;           // per chip, linear
  double noisePerChip = 0;   // measured beside the decoded chips
  std::vector<double> ebN0;  // per character, linear
};

// Ec/N0 from the line the keying leaves when it is taken off (its power over
// the floor beside it, so the noise's own share is not counted as signal);
// each character's Eb/N0 from its bits' correlation, on the same noise.
Levels MeasureLevels(const KeyedLine& line, const TrackingPlan& plan, double chipNoise,
                     const std::vector<DecodedCharacter>& characters);

}  // namespace emesig::dsp
