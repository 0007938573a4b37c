#include "moon/MoonView.h"

#include <erfa.h>
#include <erfam.h>

namespace emesig::moon {

MoonState GeocentricMoon(const EarthFrame& earth) {
  double pv[2][3] = {};
  eraMoon98(earth.Tt().day, earth.Tt().fraction, pv);
  constexpr double metresPerAu = ERFA_DAU;
  constexpr double perDay = ERFA_DAU / ERFA_DAYSEC;
  return {{pv[0][0] * metresPerAu, pv[0][1] * metresPerAu, pv[0][2] * metresPerAu},
          {pv[1][0] * perDay, pv[1][1] * perDay, pv[1][2] * perDay}};
}

MoonView ViewMoon(const GeoPoint& site, const EarthFrame& earth, const MoonState& moon) {
  StationState station = StationAt(site, earth);
  Vec3 d = moon.position - station.position;
  Vec3 dv = moon.velocity - station.velocity;
  MoonView view;
  view.rangeM = Norm(d);
  view.lineOfSight = Unit(d);
  view.rangeRateMps = Dot(dv, view.lineOfSight);
  view.lineOfSightRate = (1.0 / view.rangeM) * (dv - view.rangeRateMps * view.lineOfSight);
  view.look = LookFrom(site, earth, d);
  return view;
}

}  // namespace emesig::moon
