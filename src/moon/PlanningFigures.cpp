/*
 * Derives planning figures for one moment: path loss against a best-case perigee, sky-noise loss,
 * polarisation offset and loss, declination, spread, and the Sun's place from each station. Ranges
 * and spread come from the caller's light-time PathFigures; the Moon's direction for sky,
 * polarisation and Sun is taken at the query's instant alone.
 */
#include "moon/PlanningFigures.h"

#include <cmath>
#include <numbers>

#include "moon/MoonView.h"
#include "moon/Polarisation.h"
#include "moon/SunView.h"

namespace emesig::moon {

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
// The best case's leg: the closest perigee of the era, 356 400 km centre to
// centre (Meeus, Astronomical Algorithms, ch. 50), the Moon overhead at the
// equator (6378 km nearer).
constexpr double kBestRangeM = 356400e3 - 6378e3;

// atan2 of the cross and dot products stays accurate near 0 and 180 degrees, where acos of a dot
// product loses precision.
double AngleDeg(const Vec3& a, const Vec3& b) { return std::atan2(Norm(Cross(a, b)), Dot(a, b)) / kRadian; }

SunFigures SunSeenFrom(const GeoPoint& site, const EarthFrame& earth, const Vec3& sun, const Vec3& moon) {
  StationState station = StationAt(site, earth);
  Vec3 toSun = sun - station.position;
  return {LookFrom(site, earth, toSun), AngleDeg(toSun, moon - station.position)};
}

}  // namespace

double PathLossDb(double txRangeM, double rxRangeM) {
  // 0 dB when both legs are at the best range; both legs 10% longer give 20 log10(1.21), about
  // 1.66 dB.
  return 20.0 * std::log10(txRangeM * rxRangeM / (kBestRangeM * kBestRangeM));
}

double SkyLossDb(double skyK, double coldestK) {
  return 10.0 * std::log10((kStationNoiseK + skyK) / (kStationNoiseK + coldestK));
}

PlanningFigures ComputePlanning(const PathQuery& query, const PathFigures& path, const SkyMap* sky) {
  const GeoPoint& rxSite = query.rx ? *query.rx : query.tx;
  EarthFrame earth(query.at);
  MoonState moon = GeocentricMoon(earth);
  MoonView tx = ViewMoon(query.tx, earth, moon), rx = ViewMoon(rxSite, earth, moon);
  PlanningFigures p;
  p.declinationDeg = std::asin(Unit(earth.ToIntermediate(moon.position))[2]) / kRadian;
  p.pathLossDb = PathLossDb(path.tx.rangeM, path.rx.rangeM);
  p.dgrdDb = p.pathLossDb;
  if (sky) {
    GalacticPoint g = GalacticOf(rx.lineOfSight[0], rx.lineOfSight[1], rx.lineOfSight[2]);
    p.skyK = sky->AtBandK(g.longitudeDeg, g.latitudeDeg, query.mhz);
    p.skyLossDb = SkyLossDb(*p.skyK, sky->ColdestAtBandK(query.mhz));
    p.dgrdDb += *p.skyLossDb;
  }
  // An echo has no polarisation offset, one antenna both sending and receiving.
  p.dpolDeg =
      query.rx ? SpatialOffsetDeg(tx.lineOfSight, UpAt(query.tx, earth), rx.lineOfSight, UpAt(rxSite, earth))
               : 0.0;
  p.polLossDb = LinearPolarisationLossDb(p.dpolDeg);
  p.limbToCentreHz = path.spreadHz;
  p.limbToLimbHz = 2 * path.spreadHz;
  Vec3 sun = GeocentricSun(earth);
  p.txSun = SunSeenFrom(query.tx, earth, sun, moon.position);
  p.rxSun = SunSeenFrom(rxSite, earth, sun, moon.position);
  return p;
}

}  // namespace emesig::moon
