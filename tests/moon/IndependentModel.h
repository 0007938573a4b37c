#pragma once

// A second route to a station's view of the Moon for the tests: the equinox of
// date and sidereal time instead of the library's intermediate frame and
// Earth rotation angle, the ellipsoid by hand, and rates by differencing.
#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <numbers>

#include "moon/Locator.h"
#include "moon/LunarSeries.h"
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

inline double ApparentSiderealTime(const UtcInstant& utc) {
  UtcInstant tt = TerrestrialTime(utc);
  return MeanSiderealTime(utc) + eraEe06a(tt.day, tt.fraction);
}

// The Moon's centre on the true equator and equinox of date; the ephemeris is
// the program's own (checked against its full series on its own), the frames not.
inline Vec3 MoonOfDate(const UtcInstant& utc) {
  UtcInstant tt = TerrestrialTime(utc);
  double npb[3][3];
  static LunarSeries series;
  Vec3 moon = series.At(tt).position;
  eraPnm06a(tt.day, tt.fraction, npb);
  Vec3 tod{};
  for (int i = 0; i < 3; ++i) tod[i] = npb[i][0] * moon[0] + npb[i][1] * moon[1] + npb[i][2] * moon[2];
  return tod;
}

inline Vec3 Turn(double theta, const Vec3& v) {
  return {std::cos(theta) * v[0] - std::sin(theta) * v[1], std::sin(theta) * v[0] + std::cos(theta) * v[1],
          v[2]};
}

// The Moon at `moonTime` seen from the site at `siteTime`.
inline View LegAt(const GeoPoint& site, const UtcInstant& siteTime, const UtcInstant& moonTime) {
  double theta = ApparentSiderealTime(siteTime);
  Vec3 d = Turn(-theta, MoonOfDate(moonTime) - Turn(theta, SiteOnEllipsoid(site)));
  double lat = site.latitudeDeg * kRadian, lon = site.longitudeDeg * kRadian;
  double e = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
  double n =
      -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
  double u =
      std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
  double az = std::atan2(e, n) / kRadian;
  return {Norm(d), std::atan2(u, std::hypot(e, n)) / kRadian, az < 0 ? az + 360 : az};
}

inline View ViewAt(const GeoPoint& site, const UtcInstant& utc) { return LegAt(site, utc, utc); }

// d(range)/dt of a leg by a central difference over one second.
inline double LegRate(const GeoPoint& site, const UtcInstant& siteTime, const UtcInstant& moonTime) {
  return LegAt(site, siteTime.Plus(0.5), moonTime.Plus(0.5)).rangeM -
         LegAt(site, siteTime.Plus(-0.5), moonTime.Plus(-0.5)).rangeM;
}

inline double RangeRate(const GeoPoint& site, const UtcInstant& utc) { return LegRate(site, utc, utc); }

// A path heard at rx at `heard`: the light time found by iterating, each leg's
// range and range rate at its own moments.
struct Path {
  double rangeM, rangeRateMps;
};
inline Path PathHeardAt(const GeoPoint& tx, const GeoPoint& rx, const UtcInstant& heard) {
  constexpr double c = 299792458.0;
  UtcInstant moonTime = heard;
  for (int i = 0; i < 3; ++i) moonTime = heard.Plus(-LegAt(rx, heard, moonTime).rangeM / c);
  UtcInstant sent = moonTime;
  for (int i = 0; i < 3; ++i) sent = moonTime.Plus(-LegAt(tx, sent, moonTime).rangeM / c);
  return {LegAt(rx, heard, moonTime).rangeM + LegAt(tx, sent, moonTime).rangeM,
          LegRate(rx, heard, moonTime) + LegRate(tx, sent, moonTime)};
}

}  // namespace emesig::moon::independent
