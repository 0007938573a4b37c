#pragma once

#include "moon/EarthFrame.h"
#include "moon/Vector.h"

namespace emesig::moon {

// The Sun's centre from the Earth's centre (GCRS, metres), from ERFA's Earth
// ephemeris; aberration and the light time are left out, about 20 arcseconds
// each, far below what sun noise or the Sun near the Moon need.
Vec3 GeocentricSun(const EarthFrame& earth);

}  // namespace emesig::moon
