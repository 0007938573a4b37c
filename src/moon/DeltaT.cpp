/*
 * Evaluates piecewise polynomials for TT minus UT1 by decimal year, each piece centred on its own
 * epoch, and uses them to carry the leap-second offset past the table's end.
 */
#include "moon/DeltaT.h"

namespace emesig::moon {

namespace {

// TT - UTC through the table's last years: 32.184 s + 37 leap seconds.
constexpr double kLastTableOffsetS = 69.184;

}  // namespace

double ModelDeltaTSeconds(double y) {
  if (y < 1920) {
    double t = y - 1900;
    return -2.79 + t * (1.494119 + t * (-0.0598939 + t * (0.0061966 - 0.000197 * t)));
  }
  if (y < 1941) {
    double t = y - 1920;
    return 21.20 + t * (0.84493 + t * (-0.076100 + 0.0020936 * t));
  }
  if (y < 1961) {
    double t = y - 1950;
    return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
  }
  if (y < 1986) {
    double t = y - 1975;
    return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
  }
  if (y < 2005) {
    double t = y - 2000;
    return 63.86 + t * (0.3345 + t * (-0.060374 + t * (0.0017275 + t * (0.000651814 + 0.00002373599 * t))));
  }
  if (y < 2050) {
    double t = y - 2000;
    return 62.92 + 0.32217 * t + 0.005589 * t * t;
  }
  // Any year from 2050 on takes this piece, and any year before 1920 takes the first.
  double u = (y - 1820) / 100;
  return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

double TtMinusUtcOutsideTable(double year) {
  if (year < kLeapSecondEraStart) return ModelDeltaTSeconds(year);
  // The model's growth since the era's end is added to the last offset, so at 2028 the result is
  // exactly 69.184 s.
  return kLastTableOffsetS + ModelDeltaTSeconds(year) - ModelDeltaTSeconds(kLeapSecondEraEnd);
}

}  // namespace emesig::moon
