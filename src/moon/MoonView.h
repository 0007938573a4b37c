#pragma once

#include "moon/EarthFrame.h"
#include "moon/Locator.h"
#include "moon/Station.h"
#include "moon/Vector.h"

namespace emesig::moon {

// The Moon's centre from the Earth's centre (GCRS), the full ELP 2000-82B series.
struct MoonState {
  Vec3 position{};  // m
  Vec3 velocity{};  // m/s
};
MoonState GeocentricMoon(const EarthFrame& earth);

// The Moon's centre as one station sees it: the station at the frame's moment,
// the Moon as given (the caller picks its moment for the light time).
struct MoonView {
  double rangeM = 0;
  double rangeRateMps = 0;  // positive when receding
  LookAngles look;
  Vec3 lineOfSight{};      // unit vector, station to Moon (GCRS)
  Vec3 lineOfSightRate{};  // its time derivative, 1/s
};
MoonView ViewMoon(const GeoPoint& site, const EarthFrame& earth, const MoonState& moon);

}  // namespace emesig::moon
