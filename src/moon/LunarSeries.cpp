#include "moon/LunarSeries.h"

#include <erfa.h>
#include <erfam.h>
#include <libnova/lunar.h>

#include <cmath>

namespace emesig::moon {

namespace {

constexpr double kNodeDays = 4.0 / 24.0;
// The short series differenced over +-10 s: its curvature costs some 1e-9 m/s there.
constexpr double kDifferenceS = 10.0;
// ELP's frame is the inertial mean ecliptic of J2000; it meets the celestial
// equator at the IAU 2006 obliquity of J2000, 84381.406 arcseconds. The frame
// bias to the GCRS (some 0.02 arcseconds, 40 m at the Moon) is left out.
constexpr double kObliquityRad = 84381.406 * ERFA_DAS2R;

Vec3 ShortSeriesPosition(double day, double fraction) {
  double pv[2][3] = {};
  eraMoon98(day, fraction, pv);
  return {pv[0][0] * ERFA_DAU, pv[0][1] * ERFA_DAU, pv[0][2] * ERFA_DAU};
}

}  // namespace

Vec3 LunarSeries::FullSeriesPosition(const UtcInstant& tt) {
  ln_rect_posn ecliptic{};
  // libnova takes one Julian date; TT stands in for TDB (under 2 ms apart).
  ln_get_lunar_geo_posn(tt.day + tt.fraction, &ecliptic, 0.0);
  const double c = std::cos(kObliquityRad), s = std::sin(kObliquityRad);
  return {ecliptic.X * 1e3, (ecliptic.Y * c - ecliptic.Z * s) * 1e3, (ecliptic.Y * s + ecliptic.Z * c) * 1e3};
}

const Vec3& LunarSeries::Correction(int64_t index) {
  Node& node = nodes_[static_cast<size_t>(((index % kNodesKept) + kNodesKept) % kNodesKept)];
  if (node.index != index) {
    UtcInstant at{ERFA_DJ00, static_cast<double>(index) * kNodeDays};
    node.correction = FullSeriesPosition(at) - ShortSeriesPosition(at.day, at.fraction);
    node.index = index;
  }
  return node.correction;
}

// Four-point Lagrange interpolation of the correction on the nodes around the
// moment, and its derivative for the velocity. The short series' own velocity
// leaves out the turning of its frame (precession, some 3 mm/s at the Moon), so
// its position is differenced instead.
LunarSeries::State LunarSeries::At(const UtcInstant& tt) {
  double x = ((tt.day - ERFA_DJ00) + tt.fraction) / kNodeDays;
  int64_t first = static_cast<int64_t>(std::floor(x)) - 1;
  double u = x - static_cast<double>(first);  // 1 <= u < 2 on nodes 0..3
  Vec3 correction{}, rate{};
  for (int k = 0; k < 4; ++k) {
    double weight = 1, slope = 0;
    for (int j = 0; j < 4; ++j) {
      if (j == k) continue;
      double others = 1.0 / (k - j);
      for (int m = 0; m < 4; ++m)
        if (m != k && m != j) others *= (u - m) / (k - m);
      slope += others;
      weight *= (u - j) / (k - j);
    }
    const Vec3& node = Correction(first + k);
    correction = correction + weight * node;
    rate = rate + slope * node;
  }
  UtcInstant before = tt.Plus(-kDifferenceS), after = tt.Plus(kDifferenceS);
  Vec3 shortRate = (0.5 / kDifferenceS) * (ShortSeriesPosition(after.day, after.fraction) -
                                           ShortSeriesPosition(before.day, before.fraction));
  State state;
  state.position = ShortSeriesPosition(tt.day, tt.fraction) + correction;
  state.velocity = shortRate + (1.0 / (kNodeDays * ERFA_DAYSEC)) * rate;
  return state;
}

}  // namespace emesig::moon
