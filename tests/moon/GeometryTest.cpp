#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "IndependentModel.h"
#include "moon/MoonView.h"
#include "moon/PathFigures.h"

namespace emesig::moon {
namespace {

constexpr double kOmegaEarth = 7.292115e-5;  // rad/s, sidereal

// The Earth's rotation alone moves a station east at omega times its distance
// from the axis: 465 m/s on the equator, nothing at the poles.
TEST(Geometry, StationMovesWithTheEarthsRotation) {
  struct Case {
    double lat;
    double speed;
  } cases[] = {{0.0, 465.10}, {90.0, 0.0}, {-90.0, 0.0}, {60.0, 233.14}, {-33.85, 386.65}};
  EarthFrame earth(ParseUtc("2026-12-20T18:00Z"));
  for (const auto& c : cases) {
    GeoPoint site{c.lat, 13.0};
    StationState s = StationAt(site, earth);
    Vec3 axisward = independent::SiteOnEllipsoid(site);
    EXPECT_NEAR(Norm(s.velocity), c.speed, 0.05) << c.lat;
    EXPECT_NEAR(Norm(s.velocity), kOmegaEarth * std::hypot(axisward[0], axisward[1]), 0.01) << c.lat;
    EXPECT_NEAR(Norm(s.position), Norm(axisward), 1.0) << c.lat;
    if (c.speed > 0) {
      EXPECT_NEAR(Dot(Unit(s.velocity), Unit(s.position)), 0.0, 1e-9) << c.lat;
    }
  }
}

// Published perigees (geocentric, centre to centre): 14 Nov 2016 at 11:23 UTC,
// 356 509 km; 6 May 2012 at 03:34 UTC, 356 955 km. The range stops falling there.
TEST(Geometry, GeocentricRangeAtKnownPerigees) {
  struct Case {
    const char* at;
    double km;
  } cases[] = {{"2016-11-14T11:23Z", 356509}, {"2012-05-06T03:34Z", 356955}};
  for (const auto& c : cases) {
    MoonState m = GeocentricMoon(EarthFrame(ParseUtc(c.at)));
    EXPECT_NEAR(Norm(m.position) / 1e3, c.km, 20) << c.at;
    EXPECT_NEAR(Dot(m.velocity, Unit(m.position)), 0.0, 0.2) << c.at;
  }
}

// Published total lunar eclipses: at greatest eclipse the Moon's centre stands
// |gamma| Earth radii from the axis of the Earth's shadow (the anti-solar line).
TEST(Geometry, MoonOffTheShadowAxisAtPublishedEclipses) {
  struct Case {
    const char* at;
    double gamma;
  } cases[] = {{"2018-07-27T20:21:44Z", 0.1168},
               {"2019-01-21T05:12:14Z", 0.3684},
               {"2022-11-08T10:59:11Z", 0.2570},
               {"2025-03-14T06:58:44Z", 0.3485},
               {"2025-09-07T18:11:48Z", -0.2752}};
  for (const auto& c : cases) {
    EarthFrame earth(ParseUtc(c.at));
    MoonState moon = GeocentricMoon(earth);
    double heliocentric[2][3], barycentric[2][3];
    eraEpv00(earth.Tt().day, earth.Tt().fraction, heliocentric, barycentric);
    Vec3 antiSolar = Unit({heliocentric[0][0], heliocentric[0][1], heliocentric[0][2]});
    double offAxis = Norm(Cross(antiSolar, moon.position)) / 6378137.0;
    EXPECT_NEAR(offAxis, std::abs(c.gamma), 0.003) << c.at;  // 20 km
  }
}

struct Site {
  const char* name;
  GeoPoint where;
};

const Site kSites[] = {
    {"equator", {0.0, 0.0}},         {"north pole", {90.0, 0.0}},        {"south pole", {-90.0, 0.0}},
    {"JO62", ParseLocator("JO62")},  {"FN31pr", ParseLocator("FN31pr")}, {"QF56od", ParseLocator("QF56od")},
    {"equator 100W", {0.0, -100.0}},
};
const char* const kDates[] = {"2016-11-14T11:23Z", "2024-03-10T02:00Z", "2026-12-20T18:00Z",
                              "2031-07-04T09:30:15Z"};

// Range, range rate and look angles against the second route, for every site
// and date: the targets are 1 m/s, 1 ms of delay (150 km) and 0.2 degrees.
TEST(Geometry, ViewAgreesWithAnIndependentRoute) {
  for (const char* date : kDates) {
    UtcInstant at = ParseUtc(date);
    EarthFrame earth(at);
    MoonState moon = GeocentricMoon(earth);
    for (const auto& site : kSites) {
      SCOPED_TRACE(std::string(site.name) + " " + date);
      MoonView view = ViewMoon(site.where, earth, moon);
      independent::View other = independent::ViewAt(site.where, at);
      EXPECT_NEAR(view.rangeM, other.rangeM, 200.0);
      EXPECT_NEAR(view.rangeRateMps, independent::RangeRate(site.where, at), 0.02);
      EXPECT_NEAR(view.look.elevationDeg, other.elevationDeg, 0.02);
      if (std::abs(site.where.latitudeDeg) < 89.0 && view.look.elevationDeg < 85.0) {
        double gap = std::remainder(view.look.azimuthDeg - other.azimuthDeg, 360.0);
        EXPECT_NEAR(gap, 0.0, 0.03);
      }
    }
  }
}

// Doppler and delay of a path are the sum of its two legs; a path reversed is
// the same path; at the poles only the Moon's own motion is left.
TEST(Geometry, PathFiguresFromTheLegs) {
  const double mhzs[] = {144.0, 10368.0};
  for (const char* date : kDates) {
    UtcInstant at = ParseUtc(date);
    for (const auto& tx : kSites) {
      for (const auto& rx : kSites) {
        for (double mhz : mhzs) {
          SCOPED_TRACE(std::string(tx.name) + " to " + rx.name + " " + date + " " + std::to_string(mhz));
          PathFigures f = PathAt({at, tx.where, rx.where, mhz}, at);
          independent::Path other = independent::PathHeardAt(tx.where, rx.where, at);
          EXPECT_NEAR(f.dopplerHz, -mhz * 1e6 * other.rangeRateMps / ERFA_CMPS, 0.02 * mhz / 144.0);
          EXPECT_NEAR(f.delayS, (other.rangeM - 2 * 1737.4e3) / ERFA_CMPS, 2e-6);  // to the near surface
          // Reversed, the same path but for the light time's order (under 0.2 m/s).
          PathFigures back = PathAt({at, rx.where, tx.where, mhz}, at);
          EXPECT_NEAR(back.dopplerHz, f.dopplerHz, 0.2 * mhz * 1e6 / ERFA_CMPS);
          EXPECT_NEAR(back.spreadHz, f.spreadHz, 0.01 * f.spreadHz);
          EXPECT_GT(f.delayS, 2.30);
          EXPECT_LT(f.delayS, 2.75);
        }
      }
    }
  }
}

TEST(Geometry, EchoIsThePathBackToItself) {
  UtcInstant at = ParseUtc("2026-12-20T18:00Z");
  GeoPoint jo62 = ParseLocator("JO62");
  PathFigures echo = ComputePath({at, jo62, std::nullopt, 144.0});
  PathFigures self = ComputePath({at, jo62, jo62, 144.0});
  EXPECT_TRUE(echo.echo);
  EXPECT_FALSE(self.echo);
  EXPECT_DOUBLE_EQ(echo.dopplerHz, self.dopplerHz);
  EXPECT_DOUBLE_EQ(echo.delayS, self.delayS);
  EXPECT_DOUBLE_EQ(echo.spreadHz, self.spreadHz);
  EXPECT_NEAR(echo.rx.look.elevationDeg, echo.tx.look.elevationDeg, 0.02);  // 2.4 s apart
}

// The drift is the Doppler's slope: ten minutes either side follow it to within
// the curvature of a day's swing.
TEST(Geometry, DriftIsTheDopplersSlope) {
  for (const char* date : kDates) {
    for (const auto& site : kSites) {
      SCOPED_TRACE(std::string(site.name) + " " + date);
      PathQuery q{ParseUtc(date), site.where, std::nullopt, 1296.0};
      PathFigures f = ComputePath(q);
      double before = PathAt(q, q.at.Plus(-300)).dopplerHz, after = PathAt(q, q.at.Plus(300)).dopplerHz;
      EXPECT_NEAR(f.driftHzPerMin, (after - before) / 10.0, 0.05);
    }
  }
}

TEST(Geometry, BelowTheHorizonIsFlaggedAtEitherEnd) {
  UtcInstant at = ParseUtc("2026-12-20T18:00Z");
  GeoPoint jo62 = ParseLocator("JO62"), fn20 = ParseLocator("FN20");
  PathFigures f = ComputePath({at, jo62, fn20, 144.0});
  EXPECT_EQ(f.tx.belowHorizon, f.tx.look.elevationDeg < 0);
  EXPECT_EQ(f.rx.belowHorizon, f.rx.look.elevationDeg < 0);
  EXPECT_NE(f.tx.belowHorizon, f.rx.belowHorizon);  // up over Berlin, not yet risen at Philadelphia
  EXPECT_TRUE(f.BelowHorizon());
  EXPECT_FALSE(ComputePath({at, jo62, std::nullopt, 144.0}).BelowHorizon());
}

}  // namespace
}  // namespace emesig::moon
