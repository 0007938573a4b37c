/*
 * Places a station in the celestial frame and reads celestial directions back in its local horizon
 * frame, all through EarthFrame's rotations. StationAt takes ERFA's observatory position and
 * velocity at zero height with no polar motion. UpAt and LookFrom build the same vertical from the
 * geodetic latitude and longitude.
 */
#include "moon/Station.h"

#include <erfa.h>

#include <cmath>
#include <numbers>

namespace emesig::moon {

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;

}  // namespace

StationState StationAt(const GeoPoint& site, const EarthFrame& earth) {
  double pv[2][3] = {};
  // The zeros are height, the polar-motion angles and the TIO locator. The result is in the
  // intermediate frame, turned by the Earth rotation angle.
  eraPvtob(site.longitudeDeg * kRadian, site.latitudeDeg * kRadian, 0.0, 0.0, 0.0, 0.0,
           earth.EarthRotationAngle(), pv);
  // The intermediate frame turns with precession-nutation only, slow enough to
  // leave the station's velocity untouched.
  return {earth.CelestialFromIntermediate({pv[0][0], pv[0][1], pv[0][2]}),
          earth.CelestialFromIntermediate({pv[1][0], pv[1][1], pv[1][2]})};
}

Vec3 UpAt(const GeoPoint& site, const EarthFrame& earth) {
  double lat = site.latitudeDeg * kRadian, lon = site.longitudeDeg * kRadian;
  // Built from geodetic latitude, this is the ellipsoid's normal, not the line from the Earth's
  // centre.
  return earth.ToCelestial({std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)});
}

LookAngles LookFrom(const GeoPoint& site, const EarthFrame& earth, const Vec3& gcrsDirection) {
  Vec3 d = earth.ToTerrestrial(gcrsDirection);
  double lat = site.latitudeDeg * kRadian, lon = site.longitudeDeg * kRadian;
  Vec3 east{-std::sin(lon), std::cos(lon), 0.0};
  Vec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  Vec3 up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  double e = Dot(d, east), n = Dot(d, north), u = Dot(d, up);
  // atan2(east, north) measures from north through east; -90 (west) becomes 270.
  double azimuth = std::atan2(e, n) / kRadian;
  if (azimuth < 0) azimuth += 360.0;
  // Elevation comes from the up part against the horizontal magnitude, so gcrsDirection need not
  // be a unit vector.
  return {std::atan2(u, std::hypot(e, n)) / kRadian, azimuth};
}

}  // namespace emesig::moon
