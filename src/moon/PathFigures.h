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
  double dopplerHz = 0;      // received minus sent
  double driftHzPerMin = 0;  // the Doppler's rate of change
  double delayS = 0;         // tx to the Moon's near surface to rx
  double spreadHz = 0;       // limb to centre of the disc; limb to limb is twice this
  StationFigures tx, rx;     // rx repeats tx for an echo
  bool echo = true;
  bool BelowHorizon() const { return tx.belowHorizon || rx.belowHorizon; }
};

// Doppler, delay and spread of the carrier heard at rx at the query's instant
// (drift over a minute around it): it left the Moon one leg's light time
// before and tx a leg before that, and each leg is figured at its own moments.
PathFigures ComputePath(const PathQuery& query);

// The same without the drift, one third of the work, heard at `heard`.
PathFigures PathAt(const PathQuery& query, const UtcInstant& heard);

}  // namespace emesig::moon
