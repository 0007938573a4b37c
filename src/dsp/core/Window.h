#pragma once

#include <cstddef>
#include <vector>

namespace emesig::dsp {

// The Blackman window at x, the offset from its centre over its half-length
// (-1..1): 1 at the centre, 0 at both ends.
double BlackmanAt(double x);

// A symmetric Blackman window of `length` points (for FIR designs).
std::vector<double> BlackmanWindow(size_t length);

// A periodic Hann window of `length` points (for overlapped FFT segments).
std::vector<double> HannWindow(size_t length);

}  // namespace emesig::dsp
