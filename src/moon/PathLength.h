#pragma once

#include <vector>

#include "moon/MoonProfile.h"

namespace emesig::moon {

// A recording heard over a path whose length changes as the Moon moves: the
// result at time u is the input at u - (delay(u) - delay(0)), read between
// samples by a polynomial. The carrier's own Doppler is applied apart, as a shift
// of the radio frequency; this keeps the keying's timing true to it.
std::vector<double> FollowPathLength(const std::vector<double>& in, double rate, const MoonProfile& profile);

}  // namespace emesig::moon
