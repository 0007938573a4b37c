#pragma once

#include <optional>
#include <vector>

#include "moon/Locator.h"
#include "moon/SkyMap.h"
#include "moon/UtcTime.h"

namespace emesig::moon {

struct WindowQuery {
  UtcInstant from;
  double days = 1;
  GeoPoint tx;
  std::optional<GeoPoint> rx;  // none: the Moon above one station
  double minElevationDeg = 0;
  double mhz = 144.0;  // for the sky's part of the degradation
};

// A stretch of time when both stations see the Moon at or above the elevation.
struct MoonWindow {
  UtcInstant start, end;
  double txPeakDeg = -90, rxPeakDeg = -90;      // each station's highest elevation in it
  double dgrdLowDb = 0, dgrdHighDb = 0;         // the degradation's range across it
  bool openAtStart = false, openAtEnd = false;  // cut by the span asked for
};

// The common windows over [from, from + days], in order; geometric elevations
// (no refraction), the Moon's position at each moment as the stations see it.
std::vector<MoonWindow> FindMoonWindows(const WindowQuery& query, const SkyMap* sky);

// The Moon's elevation at one station at one moment, degrees.
double MoonElevationDeg(const GeoPoint& site, const UtcInstant& at);

}  // namespace emesig::moon
