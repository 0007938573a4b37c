#pragma once

#include <cstdint>

#include "dsp/receiver/ChipTiming.h"

namespace emesig::dsp {

// The chips the keying spans on a despread grid: [beginChip, endChip).
struct KeyingSpan {
  int64_t beginChip = 0, endChip = 0;
};

// The keying's whole extent around the characters decoded in [firstChip, lastChip):
// fades and bursts may lose characters at either end that were sent all the same.
// It is followed in blocks of two characters by what the keying leaves on the
// chips whether or not its code is read: power over the noise, half of it in the
// carrier line (the sine holds all of it in the line, the reversals none). It runs
// back until a block is another stage, and on until the last block that is keying;
// a block that tells nothing either way is passed over.
KeyingSpan FindKeyingSpan(const Despread& d, const TrackingPlan& plan, double chipNoise, int64_t firstChip,
                          int64_t lastChip);

}  // namespace emesig::dsp
