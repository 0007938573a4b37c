/*
 * Gives the Sun from the Earth's centre: ERFA's heliocentric Earth position at TT, negated and
 * turned from astronomical units into metres.
 */
#include "moon/SunView.h"

#include <erfa.h>
#include <erfam.h>

namespace emesig::moon {

Vec3 GeocentricSun(const EarthFrame& earth) {
  double heliocentric[2][3], barycentric[2][3];
  eraEpv00(earth.Tt().day, earth.Tt().fraction, heliocentric, barycentric);
  return {-heliocentric[0][0] * ERFA_DAU, -heliocentric[0][1] * ERFA_DAU, -heliocentric[0][2] * ERFA_DAU};
}

}  // namespace emesig::moon
