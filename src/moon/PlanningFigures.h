#pragma once

#include <optional>

#include "moon/PathFigures.h"
#include "moon/SkyMap.h"

namespace emesig::moon {

// The Sun as one station sees it.
struct SunFigures {
  LookAngles look;
  double fromMoonDeg = 0;  // angle between the Sun's and the Moon's centres
};

// What a station plans with, for the Moon at one moment.
struct PlanningFigures {
  double declinationDeg = 0;  // geocentric, on the true equator of date
  // Degradation against the best case (the closest perigee overhead, the
  // coldest sky): the path's part, the sky's part when there is a sky map, and
  // their sum.
  double pathLossDb = 0;
  std::optional<double> skyK;       // sky temperature behind the Moon at rx, at the band
  std::optional<double> skyLossDb;  // what that sky costs against the coldest
  double dgrdDb = 0;
  double dpolDeg = 0;       // spatial polarisation offset, tx to rx
  double polLossDb = 0;     // its cost with linear antennas at both ends
  double limbToLimbHz = 0;  // the echo's full width: twice the limb-to-centre spread
  double limbToCentreHz = 0;
  SunFigures txSun, rxSun;
};

// The receiving system's own noise, feed and ground included, that the sky adds
// to: a good low-noise preamplifier and feed at 144 MHz and up, about 50 K.
constexpr double kStationNoiseK = 50.0;

// The figures at the query's instant; `sky` may be null (no sky part then).
PlanningFigures ComputePlanning(const PathQuery& query, const PathFigures& path, const SkyMap* sky);

// The path's part of the degradation, dB: the echo's power goes as one over the
// square of each leg's length, here against the best case.
double PathLossDb(double txRangeM, double rxRangeM);

// The sky's part, dB: system noise with this sky against with the coldest.
double SkyLossDb(double skyK, double coldestK);

}  // namespace emesig::moon
