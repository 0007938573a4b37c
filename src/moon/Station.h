#pragma once

#include "moon/EarthFrame.h"
#include "moon/Locator.h"
#include "moon/Vector.h"

namespace emesig::moon {

// Where a station is and how it moves in the celestial frame (GCRS) at an instant.
struct StationState {
  Vec3 position{};  // m, from the Earth's centre
  Vec3 velocity{};  // m/s, the Earth's rotation
};

// A station on the WGS84 ellipsoid at its locator's centre, at sea level.
StationState StationAt(const GeoPoint& site, const EarthFrame& earth);

// Elevation and azimuth (degrees; azimuth from north through east) of a
// celestial direction seen from the site, geometric: no refraction.
struct LookAngles {
  double elevationDeg = 0;
  double azimuthDeg = 0;
};
LookAngles LookFrom(const GeoPoint& site, const EarthFrame& earth, const Vec3& gcrsDirection);

// The site's local vertical (the ellipsoid's normal), a celestial (GCRS) unit vector.
Vec3 UpAt(const GeoPoint& site, const EarthFrame& earth);

}  // namespace emesig::moon
