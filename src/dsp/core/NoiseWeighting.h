#pragma once

#include <vector>

#include "dsp/core/BasebandFront.h"

namespace emesig::dsp {

// What a noise weighting did to a run.
struct NoiseWeights {
  int blocks = 0;
  int weighted = 0;  // blocks turned down by their noise
  int blanked = 0;   // blocks set to zero
};

// Weighs a complex baseband block by block by the noise each block holds, so a
// burst costs what its energy costs and no more. A block's noise is read from the
// median of its spectrum's bins, which one strong line (a carrier, a neighbour's
// keyed tone) cannot move, and only a block whose whole power rises with it is
// noisier (a noiseless keying's spectrum is wider than its stages', not louder);
// blocks as noisy as the run's median level are left as
// they are, noisier ones are scaled by the median over their level (the weight
// that adds blocks of unequal noise best), and a burst much noisier is blanked
// (each burst, a run of noisy blocks, weighed or blanked as a whole).
NoiseWeights WeighByBlockNoise(HeldBaseband& baseband);

}  // namespace emesig::dsp
