#pragma once

#include <string>
#include <vector>

namespace emesig::moon {

// An all-sky brightness-temperature map in galactic coordinates, read from a
// plain-text grid, and the sky temperature it gives at another frequency.
//
// File: lines starting with '#' are comments; then "reference_mhz F" and
// "grid_deg G" (G divides 180); then 180/G + 1 rows of 360/G temperatures in K,
// galactic latitude -90 up to +90, each row from longitude 0 eastward. The
// temperatures include the cosmic background.
class SkyMap {
 public:
  // Throws MoonInputError naming the file and what is wrong with it.
  static SkyMap Load(const std::string& path);
  SkyMap(double referenceMhz, double gridDeg, std::vector<std::vector<double>> rows);

  // The map's temperature at a galactic position, read between grid points.
  double ReferenceK(double longitudeDeg, double latitudeDeg) const;
  // The sky at `mhz`: the galactic part scaled by the synchrotron's spectral
  // index, the cosmic background added back.
  double AtBandK(double longitudeDeg, double latitudeDeg, double mhz) const;
  // The coldest sky of the map at `mhz`.
  double ColdestAtBandK(double mhz) const;

 private:
  double Scaled(double referenceK, double mhz) const;

  double referenceMhz_, gridDeg_;
  std::vector<std::vector<double>> rows_;
  double coldestK_ = 0;
};

// Galactic longitude and latitude (degrees) of a celestial (GCRS) direction.
struct GalacticPoint {
  double longitudeDeg = 0, latitudeDeg = 0;
};
GalacticPoint GalacticOf(double x, double y, double z);

}  // namespace emesig::moon
