#pragma once

#include <optional>

#include "moon/Locator.h"
#include "moon/Station.h"
#include "moon/UtcTime.h"

namespace emesig::moon {

struct PathQuery {
  UtcInstant at;
  GeoPoint tx;
  std::optional<GeoPoint> rx;  // none: an echo, heard back at tx
  double mhz = 144.0;
};

struct StationFigures {
  LookAngles look;
  double rangeM = 0;
  double rangeRateMps = 0;
  bool belowHorizon = false;
};

// What the path does to a carrier at one moment.
struct PathFigures {
  double dopplerHz = 0;        // received minus sent
  double driftHzPerMin = 0;    // the Doppler's rate of change
  double delayS = 0;           // tx to the Moon's near surface to rx
  double spreadHz = 0;         // limb to centre of the disc; limb to limb is twice this
  StationFigures tx, rx;       // rx repeats tx for an echo
  bool echo = true;
  bool BelowHorizon() const { return tx.belowHorizon || rx.belowHorizon; }
};

// Doppler, delay and spread from the geometry at that instant (drift over a
// minute around it). The 2.5 s light time is not split between the legs: the
// stations' range rates change by under 0.05 m/s in it.
PathFigures ComputePath(const PathQuery& query);

// The same without the drift, one third of the work: for tabulating a file.
PathFigures PathAt(const PathQuery& query, const UtcInstant& at);

}  // namespace emesig::moon
