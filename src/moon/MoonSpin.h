#pragma once

#include "moon/UtcTime.h"
#include "moon/Vector.h"

namespace emesig::moon {

constexpr double kMoonRadiusM = 1737.4e3;

// The Moon's angular velocity (rad/s, GCRS): its sidereal rotation about its
// pole, the pole from the IAU rotation model with its main nodal terms. The
// physical librations (a few hundredths of a degree) are left out.
Vec3 MoonSpin(const UtcInstant& tt);

}  // namespace emesig::moon
