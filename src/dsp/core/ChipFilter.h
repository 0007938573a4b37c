#pragma once

#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

// The chip matched filter: integrate-and-dump over one chip (16 baseband samples,
// 8 carrier cycles) starting at `offset`, one output per whole chip.
std::vector<Complex> IntegrateChips(const std::vector<Complex>& baseband, int offset);

// Centred moving average over 2*half+1 values, shortened at the ends.
std::vector<Complex> MovingAverage(const std::vector<Complex>& x, int half);
// The same over real values, written over them (each the same to the digit as the
// real part of the complex average).
void MovingAverageInPlace(std::vector<double>& x, int half);

}  // namespace emesig::dsp
