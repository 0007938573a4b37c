#include "moon/PathFigures.h"

#include <erfa.h>
#include <erfam.h>

#include "moon/MoonSpin.h"
#include "moon/MoonView.h"

namespace emesig::moon {

namespace {

constexpr double kSpeedOfLight = ERFA_CMPS;
constexpr double kDriftHalfSpanS = 30.0;

StationFigures Figures(const MoonView& view) {
  return {view.look, view.rangeM, view.rangeRateMps, view.look.elevationDeg < 0};
}

// Limb-to-centre Doppler of the disc. A surface point's Doppler, relative to the
// centre's, is linear across the disc; its gradient sums each leg's apparent
// rotation of the Moon (spin less the line of sight's own turning) across that leg.
double SpreadHz(const MoonView& tx, const MoonView& rx, const Vec3& spin, double hz) {
  Vec3 gradient{};
  for (const MoonView* leg : {&tx, &rx}) {
    Vec3 turning = Cross(leg->lineOfSight, leg->lineOfSightRate);
    gradient = gradient + Cross(spin - turning, leg->lineOfSight);
  }
  Vec3 mean = Unit(tx.lineOfSight + rx.lineOfSight);
  Vec3 across = gradient - Dot(gradient, mean) * mean;
  return hz * kMoonRadiusM * Norm(across) / kSpeedOfLight;
}

}  // namespace

PathFigures PathAt(const PathQuery& query, const UtcInstant& heard) {
  // Light time: heard at rx now, off the Moon one leg earlier, sent a leg before
  // that; each station's motion and look angles at its own moment.
  const GeoPoint& rxSite = query.rx ? *query.rx : query.tx;
  EarthFrame atRx(heard);
  double rxLegS = ViewMoon(rxSite, atRx, GeocentricMoon(atRx)).rangeM / kSpeedOfLight;
  EarthFrame atMoon = atRx.Later(-rxLegS);
  MoonState moon = GeocentricMoon(atMoon);
  MoonView rx = ViewMoon(rxSite, atRx, moon);
  double txLegS = ViewMoon(query.tx, atMoon, moon).rangeM / kSpeedOfLight;
  MoonView tx = ViewMoon(query.tx, atMoon.Later(-txLegS), moon);
  const double hz = query.mhz * 1e6;
  PathFigures f;
  f.echo = !query.rx;
  f.tx = Figures(tx);
  f.rx = Figures(rx);
  f.dopplerHz = -hz * (tx.rangeRateMps + rx.rangeRateMps) / kSpeedOfLight;
  // The echo's power comes from near the point of the disc facing the stations,
  // a Moon's radius short of its centre on each leg (11.6 ms in all).
  f.delayS = (tx.rangeM + rx.rangeM - 2 * kMoonRadiusM) / kSpeedOfLight;
  f.spreadHz = SpreadHz(tx, rx, MoonSpin(atMoon.Tt()), hz);
  return f;
}

PathFigures ComputePath(const PathQuery& query) {
  PathFigures f = PathAt(query, query.at);
  double before = PathAt(query, query.at.Plus(-kDriftHalfSpanS)).dopplerHz;
  double after = PathAt(query, query.at.Plus(kDriftHalfSpanS)).dopplerHz;
  f.driftHzPerMin = (after - before) * 60.0 / (2 * kDriftHalfSpanS);
  return f;
}

}  // namespace emesig::moon
