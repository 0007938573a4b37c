#include "moon/MoonView.h"

#include "moon/LunarSeries.h"

namespace emesig::moon {

MoonState GeocentricMoon(const EarthFrame& earth) {
  // Each thread keeps its own few nodes of the full series: a run asks for
  // moments close together, and the nodes are dear.
  thread_local LunarSeries series;
  LunarSeries::State state = series.At(earth.Tt());
  return {state.position, state.velocity};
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
