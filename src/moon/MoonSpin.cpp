/*
 * Returns the Moon's spin vector: the pole's right ascension and declination from a time-dependent
 * model with two nodal terms, made a unit vector and scaled by the sidereal rate, turned from
 * degrees a day to radians a second.
 */
#include "moon/MoonSpin.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <numbers>

namespace emesig::moon {

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
constexpr double kSiderealDegPerDay = 13.17635815;

}  // namespace

Vec3 MoonSpin(const UtcInstant& tt) {
  // TT days from J2000.
  double days = (tt.day - ERFA_DJ00) + tt.fraction;
  double centuries = days / 36525.0;
  double e1 = (125.045 - 0.0529921 * days) * kRadian;
  double e2 = (250.089 - 0.1059842 * days) * kRadian;
  double ra = (269.9949 + 0.0031 * centuries - 3.8787 * std::sin(e1) - 0.1204 * std::sin(e2)) * kRadian;
  double dec = (66.5392 + 0.0130 * centuries + 1.5419 * std::cos(e1) + 0.0239 * std::cos(e2)) * kRadian;
  Vec3 pole{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
  return (kSiderealDegPerDay * kRadian / ERFA_DAYSEC) * pole;
}

}  // namespace emesig::moon
