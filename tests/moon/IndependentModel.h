#pragma once

// A second route to a station's view of the Moon for the tests: the equinox of
// date and sidereal time instead of the library's intermediate frame and
// Earth rotation angle, the ellipsoid by hand, and rates by differencing.
#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <numbers>

#include "moon/Locator.h"
#include "moon/UtcTime.h"
#include "moon/Vector.h"

namespace emesig::moon::independent {

constexpr double kRadian = std::numbers::pi / 180.0;

struct View {
  double rangeM, elevationDeg, azimuthDeg;
};

// Mean sidereal time (the classical polynomial in UT, UT1 taken as UTC), radians.
inline double MeanSiderealTime(const UtcInstant& utc) {
  double d = (utc.day - 2451545.0) + utc.fraction;
  double t = d / 36525.0;
  double deg = 280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - t * t * t / 38710000.0;
  return std::fmod(deg, 360.0) * kRadian;
}

// The site on the WGS84 ellipsoid, in the Earth-fixed frame.
inline Vec3 SiteOnEllipsoid(const GeoPoint& site) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  double lat = site.latitudeDeg * kRadian, lon = site.longitudeDeg * kRadian;
  double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
  return {n * std::cos(lat) * std::cos(lon), n * std::cos(lat) * std::sin(lon), n * (1 - e2) * std::sin(lat)};
}

// The Moon's centre in the Earth-fixed frame of the instant.
inline Vec3 MoonEarthFixed(const UtcInstant& utc) {
  UtcInstant tt = TerrestrialTime(utc);
  double pv[2][3], npb[3][3];
  eraMoon98(tt.day, tt.fraction, pv);
  eraPnm06a(tt.day, tt.fraction, npb);
  Vec3 tod{};
  for (int i = 0; i < 3; ++i)
    tod[i] = ERFA_DAU * (npb[i][0] * pv[0][0] + npb[i][1] * pv[0][1] + npb[i][2] * pv[0][2]);
  double theta = MeanSiderealTime(utc) + eraEe06a(tt.day, tt.fraction);  // apparent, as the equinox of date
  return {std::cos(theta) * tod[0] + std::sin(theta) * tod[1], -std::sin(theta) * tod[0] + std::cos(theta) * tod[1],
          tod[2]};
}

inline View ViewAt(const GeoPoint& site, const UtcInstant& utc) {
  Vec3 d = MoonEarthFixed(utc) - SiteOnEllipsoid(site);
  double lat = site.latitudeDeg * kRadian, lon = site.longitudeDeg * kRadian;
  double e = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
  double n = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
  double u = std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
  double az = std::atan2(e, n) / kRadian;
  return {Norm(d), std::atan2(u, std::hypot(e, n)) / kRadian, az < 0 ? az + 360 : az};
}

// d(range)/dt by a central difference over one second.
inline double RangeRate(const GeoPoint& site, const UtcInstant& utc) {
  return ViewAt(site, utc.Plus(0.5)).rangeM - ViewAt(site, utc.Plus(-0.5)).rangeM;
}

}  // namespace emesig::moon::independent
