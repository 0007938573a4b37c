// The Moon's geocentric range rate from emesig's ephemeris (the full series as
// the tools interpolate it) and from the short series alone, for moments read
// from standard input as TT Julian dates, one a line. Used by moon_doppler.sh.
#include <erfa.h>
#include <erfam.h>

#include <cstdio>
#include <iostream>

#include "moon/LunarSeries.h"

int main() {
  using namespace emesig::moon;
  LunarSeries series;
  for (double jd; std::cin >> jd;) {
    UtcInstant tt{jd, 0.0};
    LunarSeries::State s = series.At(tt);
    double pv[2][3];
    eraMoon98(jd, 0.0, pv);
    Vec3 shortPosition{pv[0][0], pv[0][1], pv[0][2]}, shortVelocity{pv[1][0], pv[1][1], pv[1][2]};
    double shortRate = Dot(shortVelocity, Unit(shortPosition)) * ERFA_DAU / ERFA_DAYSEC;
    std::printf("%.6f %.6f %.6f %.3f\n", jd, Dot(s.velocity, Unit(s.position)), shortRate, Norm(s.position));
  }
  return 0;
}
