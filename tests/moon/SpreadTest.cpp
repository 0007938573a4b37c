#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "moon/MoonView.h"
#include "moon/PathFigures.h"

namespace emesig::moon {
namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
constexpr double kMeanRadiusM = 1737.4e3;

Vec3 RotateZ(double a, const Vec3& v) {
  return {std::cos(a) * v[0] + std::sin(a) * v[1], -std::sin(a) * v[0] + std::cos(a) * v[1], v[2]};
}
Vec3 RotateX(double a, const Vec3& v) {
  return {v[0], std::cos(a) * v[1] + std::sin(a) * v[2], -std::sin(a) * v[1] + std::cos(a) * v[2]};
}

// A celestial vector in the Moon's body frame: the IAU pole and prime meridian,
// with their nodal terms.
Vec3 InMoonBody(const UtcInstant& tt, const Vec3& v) {
  double d = (tt.day - ERFA_DJ00) + tt.fraction;
  double t = d / 36525.0;
  double e1 = (125.045 - 0.0529921 * d) * kRadian, e2 = (250.089 - 0.1059842 * d) * kRadian;
  double ra = 269.9949 + 0.0031 * t - 3.8787 * std::sin(e1) - 0.1204 * std::sin(e2);
  double dec = 66.5392 + 0.0130 * t + 1.5419 * std::cos(e1) + 0.0239 * std::cos(e2);
  double w = 38.3213 + 13.17635815 * d + 3.5610 * std::sin(e1) + 0.1208 * std::sin(e2);
  return RotateZ(w * kRadian, RotateX((90 - dec) * kRadian, RotateZ((90 + ra) * kRadian, v)));
}

// Unit vectors from the Moon's centre to the two stations, summed, in its body frame.
Vec3 StationsSeenFromTheMoon(const GeoPoint& tx, const GeoPoint& rx, const UtcInstant& utc) {
  EarthFrame earth(utc);
  MoonState moon = GeocentricMoon(earth);
  Vec3 sum{};
  for (const GeoPoint* site : {&tx, &rx})
    sum = sum + InMoonBody(earth.Tt(), Unit(StationAt(*site, earth).position - moon.position));
  return sum;
}

// The disc's Doppler gradient is how fast the stations' directions turn over the
// Moon's surface (for an echo, twice the sub-station point's angular speed),
// times the radius and f/c. Measured here by differencing those directions.
TEST(Spread, FollowsTheStationsTurningOverTheMoonsSurface) {
  struct Case {
    const char* tx;
    const char* rx;
    const char* at;
  } cases[] = {{"JO62", "JO62", "2026-12-20T18:00Z"},     {"FN31pr", "FN31pr", "2024-03-10T02:00Z"},
               {"QF56od", "QF56od", "2031-07-04T09:30Z"}, {"JO62", "FN20", "2026-12-20T21:00Z"},
               {"FN31pr", "QF56od", "2016-11-14T11:23Z"}, {"JJ00", "JJ00", "2026-12-17T12:00Z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tx) + " to " + c.rx + " " + c.at);
    GeoPoint tx = ParseLocator(c.tx), rx = ParseLocator(c.rx);
    UtcInstant at = ParseUtc(c.at);
    const double h = 30.0;
    Vec3 before = StationsSeenFromTheMoon(tx, rx, at.Plus(-h)),
         after = StationsSeenFromTheMoon(tx, rx, at.Plus(h));
    Vec3 rate = (1.0 / (2 * h)) * (after - before);
    Vec3 mean = Unit(StationsSeenFromTheMoon(tx, rx, at));
    double across = Norm(rate - Dot(rate, mean) * mean);
    for (double mhz : {144.0, 1296.0, 10368.0}) {
      double expected = mhz * 1e6 * kMeanRadiusM * across / ERFA_CMPS;
      EXPECT_NEAR(PathAt({at, tx, rx, mhz}, at).spreadHz, expected, 0.01 * expected) << mhz;
    }
  }
}

// Figures of a plausible size: the libration seen from the Earth is a few
// tenths of a microradian per second, the stations' daily swing adds up to about one.
TEST(Spread, OfTheSizeLibrationGives) {
  for (const char* at :
       {"2016-11-14T11:23Z", "2024-03-10T02:00Z", "2026-12-20T18:00Z", "2031-07-04T09:30Z"}) {
    for (const char* site : {"JO62", "FN31pr", "QF56od", "JJ00"}) {
      double spread = PathAt({ParseUtc(at), ParseLocator(site), std::nullopt, 144.0}, ParseUtc(at)).spreadHz;
      EXPECT_GT(spread, 0.02) << site << " " << at;
      EXPECT_LT(spread, 3.0) << site << " " << at;
    }
  }
}

}  // namespace
}  // namespace emesig::moon
