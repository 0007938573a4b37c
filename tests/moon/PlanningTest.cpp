#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "IndependentModel.h"
#include "moon/MoonView.h"
#include "moon/MoonWindows.h"
#include "moon/PlanningFigures.h"
#include "moon/Polarisation.h"
#include "moon/SkyMap.h"

namespace emesig::moon {
namespace {

constexpr double kRadian = std::numbers::pi / 180.0;

PlanningFigures PlanAt(const char* at, GeoPoint tx, std::optional<GeoPoint> rx = std::nullopt) {
  PathQuery q{ParseUtc(at), tx, rx, 144.0};
  return ComputePlanning(q, ComputePath(q), nullptr);
}

// Degradation by hand: both legs at 400 000 km against 350 022 km (the closest
// perigee less the Earth's radius) cost 40 log10(400000 / 350022) = 2.319 dB;
// a sky of 1387.4 K against a coldest of 248.6 K, over a 50 K station, costs
// 10 log10(1437.4 / 298.6) = 6.825 dB.
TEST(Planning, DegradationByHand) {
  EXPECT_NEAR(PathLossDb(4e8, 4e8), 2.3186, 1e-4);
  EXPECT_NEAR(PathLossDb(356400e3 - 6378e3, 356400e3 - 6378e3), 0.0, 1e-9);
  EXPECT_NEAR(SkyLossDb(1387.433, 248.629), 6.8246, 1e-4);
  EXPECT_NEAR(SkyLossDb(248.629, 248.629), 0.0, 1e-12);
}

// A 3 x 4 grid (90 degrees apart), read between points and scaled by hand:
// halfway between 60 and 140 K at b = 0 and 100 K at b = +90 gives 100 K; at
// 144 MHz that is 2.7255 + 97.2745 (144/408)^-2.55 = 1387.43 K, the coldest
// 20 K becomes 248.63 K.
TEST(Planning, SkyMapReadBetweenPointsAndScaled) {
  SkyMap map(408.0, 90.0, {{20, 20, 20, 20}, {60, 140, 60, 60}, {100, 100, 100, 100}});
  EXPECT_NEAR(map.ReferenceK(45, 0), 100.0, 1e-9);
  EXPECT_NEAR(map.ReferenceK(45, 45), 100.0, 1e-9);
  EXPECT_NEAR(map.ReferenceK(315, 0), 60.0, 1e-9);  // wraps past 270 to 0
  EXPECT_NEAR(map.ReferenceK(-45, 0), 60.0, 1e-9);
  EXPECT_NEAR(map.ReferenceK(90, -45), 80.0, 1e-9);
  EXPECT_NEAR(map.AtBandK(45, 0, 144.0), 1387.43, 0.01);
  EXPECT_NEAR(map.ColdestAtBandK(144.0), 248.63, 0.01);
  EXPECT_NEAR(map.AtBandK(45, 0, 408.0), 100.0, 1e-9);
}

TEST(Planning, SkyMapFileRefusedWhenMisshapen) {
  auto path = std::filesystem::temp_directory_path() / "emesig-sky-map-test.txt";
  const char* good = "# test\nreference_mhz 408\ngrid_deg 90\n1 2 3 4\n5 6 7 8\n9 10 11 12\n";
  std::ofstream(path) << good;
  EXPECT_NEAR(SkyMap::Load(path.string()).ReferenceK(90, 90), 10.0, 1e-9);  // top row, second column
  for (const char* bad : {"reference_mhz 408\ngrid_deg 90\n1 2 3 4\n5 6 7 8\n",
                          "reference_mhz 408\ngrid_deg 90\n1 2 3\n5 6 7 8\n9 10 11 12\n",
                          "reference_mhz 408\ngrid_deg 90\n1 2 3 x\n5 6 7 8\n9 10 11 12\n",
                          "grid_deg 90\n1 2 3 4\n5 6 7 8\n9 10 11 12\n", "reference_mhz 408\ngrid_deg 7\n"}) {
    std::ofstream(path) << bad;
    EXPECT_THROW(SkyMap::Load(path.string()), MoonInputError) << bad;
  }
  std::filesystem::remove(path);
  EXPECT_THROW(SkyMap::Load(path.string()), MoonInputError);
}

// A receiving station whose vertical leans 30 degrees about the common line of
// sight sees the polarisation turned 30 degrees: cos^2 costs 1.249 dB.
TEST(Planning, PolarisationOffsetByHand) {
  Vec3 los{1, 0, 0}, up{0, 0, 1};
  Vec3 leaning{0, std::sin(30 * kRadian), std::cos(30 * kRadian)};
  EXPECT_NEAR(std::abs(SpatialOffsetDeg(los, up, los, leaning)), 30.0, 1e-9);
  EXPECT_NEAR(SpatialOffsetDeg(los, up, los, up), 0.0, 1e-9);
  EXPECT_NEAR(SpatialOffsetDeg(los, up, los, leaning), -SpatialOffsetDeg(los, leaning, los, up), 1e-9);
  Vec3 upsideDown{0, 0, -1};  // an axis, not an arrow: no offset at all
  EXPECT_NEAR(SpatialOffsetDeg(los, up, los, upsideDown), 0.0, 1e-9);
  EXPECT_NEAR(LinearPolarisationLossDb(30.0), 1.2494, 1e-4);
  EXPECT_NEAR(LinearPolarisationLossDb(0.0), 0.0, 1e-12);
  EXPECT_NEAR(LinearPolarisationLossDb(90.0), 30.0, 1e-9);  // the antennas' cross-polar floor
}

// On real paths the offset is the difference of the two stations' parallactic
// angles, tan q = sin H / (tan(lat) cos(dec) - sin(dec) cos H), from the Moon's
// geocentric hour angle and declination (parallax moves it by well under a degree).
TEST(Planning, PolarisationOffsetIsTheParallacticDifference) {
  struct Case {
    const char* at;
    GeoPoint tx, rx;
  } cases[] = {{"2026-12-20T18:00Z", {55.5, 13.0}, {41.5, -74.0}},
               {"2027-03-04T02:30Z", {-33.9, 151.2}, {35.7, 139.7}},
               {"2027-07-11T12:00Z", {51.5, 0.0}, {-26.2, 28.0}}};
  for (const Case& c : cases) {
    UtcInstant t = ParseUtc(c.at);
    Vec3 moon = independent::MoonOfDate(t);
    double ra = std::atan2(moon[1], moon[0]), dec = std::asin(moon[2] / Norm(moon));
    auto parallactic = [&](const GeoPoint& s) {
      double h = independent::ApparentSiderealTime(t) + s.longitudeDeg * kRadian - ra;
      return std::atan2(std::sin(h),
                        std::tan(s.latitudeDeg * kRadian) * std::cos(dec) - std::sin(dec) * std::cos(h)) /
             kRadian;
    };
    double expected = std::fmod(parallactic(c.tx) - parallactic(c.rx) + 270.0, 180.0) - 90.0;
    PlanningFigures p = PlanAt(c.at, c.tx, c.rx);
    EXPECT_NEAR(std::abs(p.dpolDeg), std::abs(expected), 0.6) << c.at << " " << p.dpolDeg;
    EXPECT_NEAR(p.polLossDb, LinearPolarisationLossDb(expected), 0.2) << c.at;
    EXPECT_EQ(PlanAt(c.at, c.tx).dpolDeg, 0.0);  // an echo comes back as it left
  }
}

// At the pole the Moon stands as high as its declination seen from there: from
// a point the polar radius b above the centre, tan(elevation) = (R sin(dec) - b) / (R cos(dec)).
TEST(Planning, DeclinationAgainstTheElevationAtThePole) {
  constexpr double kPolarRadiusM = 6356752.314;
  for (const char* at : {"2026-12-20T18:00Z", "2027-01-03T06:00Z", "2025-06-10T00:00Z"}) {
    UtcInstant t = ParseUtc(at);
    double range = Norm(GeocentricMoon(EarthFrame(t)).position);
    double dec = PlanAt(at, {90.0, 0.0}).declinationDeg * kRadian;
    double expected = std::atan2(range * std::sin(dec) - kPolarRadiusM, range * std::cos(dec)) / kRadian;
    EXPECT_NEAR(MoonElevationDeg({90.0, 0.0}, t), expected, 1e-4) << at;
    EXPECT_LE(std::abs(dec / kRadian), 28.8) << at;  // 23.44 + 5.15 at a major standstill
  }
}

// The Sun at noon UTC on the June solstice of 2026 stands near longitude 0.4 E
// (the equation of time, -1.6 min), declination 23.44: from the equator at 0 E
// asin(cos 23.44 cos 0.4) = 66.56 degrees up, due north. Near the Moon at the
// total solar eclipse of 2 August 2027 (greatest at 10:07:50 UTC at 25.5 N 33.2 E),
// opposite it at the total lunar eclipse of 14 March 2025.
TEST(Planning, SunPositionAndAngleFromTheMoon) {
  PlanningFigures noon = PlanAt("2026-06-21T12:00Z", {0.0, 0.0});
  EXPECT_NEAR(noon.txSun.look.elevationDeg, 66.557, 0.05);
  EXPECT_NEAR(noon.txSun.look.azimuthDeg, 0.0, 1.5);
  EXPECT_GT(PlanAt("2026-06-21T12:00Z", {23.44, 0.4}).txSun.look.elevationDeg, 89.7);
  EXPECT_LT(PlanAt("2027-08-02T10:07:50Z", {25.5, 33.2}).txSun.fromMoonDeg, 0.05);
  PlanningFigures eclipse = PlanAt("2025-03-14T06:58:44Z", {20.0, -100.0}, GeoPoint{-30.0, -70.0});
  EXPECT_GT(eclipse.txSun.fromMoonDeg, 179.0);
  EXPECT_GT(eclipse.rxSun.fromMoonDeg, 179.0);
}

// Limb to limb is the whole disc, twice the limb-to-centre spread; Dgrd is the path
// part alone without a sky map.
TEST(Planning, WidthsAndDgrdWithoutASkyMap) {
  PathQuery q{ParseUtc("2026-12-20T18:00Z"), {55.5, 13.0}, std::nullopt, 1296.0};
  PathFigures f = ComputePath(q);
  PlanningFigures p = ComputePlanning(q, f, nullptr);
  EXPECT_DOUBLE_EQ(p.limbToCentreHz, f.spreadHz);
  EXPECT_DOUBLE_EQ(p.limbToLimbHz, 2 * f.spreadHz);
  EXPECT_FALSE(p.skyK.has_value());
  EXPECT_DOUBLE_EQ(p.dgrdDb, PathLossDb(f.tx.rangeM, f.rx.rangeM));
  EXPECT_GT(p.dgrdDb, 0.0);
  EXPECT_LT(p.dgrdDb, 3.5);  // apogee at the horizon: 40 log10(412000 / 350022) = 2.8 dB
  SkyMap flat(408.0, 90.0, {{20, 20, 20, 20}, {20, 20, 20, 20}, {20, 20, 20, 20}});
  PlanningFigures cold = ComputePlanning(q, f, &flat);
  EXPECT_NEAR(*cold.skyLossDb, 0.0, 1e-12);
  EXPECT_NEAR(cold.dgrdDb, p.dgrdDb, 1e-12);
}

}  // namespace
}  // namespace emesig::moon
