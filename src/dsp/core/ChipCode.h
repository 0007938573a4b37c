#pragma once

#include <array>
#include <cstdint>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

// The 63-chip m-sequence of x^6 + x^5 + 1 from an all-ones register, chip 1 first.
const std::array<uint8_t, kCodeLength>& CodeChips();

// The same code as correlator weights: +1 for a chip 1 (90 degrees), -1 for a chip 0.
const std::array<int, kCodeLength>& CodeSigns();

}  // namespace emesig::dsp
