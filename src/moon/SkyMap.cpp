/*
 * Loads an all-sky temperature grid in galactic coordinates from text and gives the sky
 * temperature at any band. Load reads header keys until both are set and checks them, then hands
 * the same stream to ReadRows, so the header must come before the data. The constructor records
 * the map's lowest cell once, for ColdestAtBandK. AtBandK reads the grid between points at the
 * map's own frequency, then scales only the galactic part by a power law. GalacticOf turns a GCRS
 * direction into galactic longitude and latitude through ERFA.
 */
#include "moon/SkyMap.h"

#include <erfa.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "moon/Locator.h"

namespace emesig::moon {

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
// The cosmic background (Fixsen 2009, 2.7255 K).
constexpr double kCosmicBackgroundK = 2.7255;
// The galactic synchrotron's brightness falls as f^-2.55 between about 100 MHz
// and 10 GHz (Lawson et al. 1987, MNRAS 225, 307; the usual single index).
constexpr double kSpectralIndex = 2.55;

// The grid's rows after the header, checked against its shape.
std::vector<std::vector<double>> ReadRows(std::istream& in, double gridDeg, const std::string& path) {
  const auto bad = [&](const std::string& why) { return MoonInputError("sky map " + path + ": " + why); };
  // With gridDeg 1 this gives 360 columns and 181 rows, both poles included.
  const size_t columns = static_cast<size_t>(std::lround(360.0 / gridDeg));
  const size_t count = static_cast<size_t>(std::lround(180.0 / gridDeg)) + 1;
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    // Extraction stops at the first non-number; only a line read to its end leaves eof set, so
    // trailing text trips the check below.
    for (double k; fields >> k;) row.push_back(k);
    if (!fields.eof()) throw bad("a row holds something other than numbers");
    if (row.size() != columns)
      throw bad("a row of " + std::to_string(row.size()) + " values, not " + std::to_string(columns));
    rows.push_back(std::move(row));
  }
  if (rows.size() != count) throw bad(std::to_string(rows.size()) + " rows, not " + std::to_string(count));
  return rows;
}

}  // namespace

SkyMap SkyMap::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw MoonInputError("cannot read the sky map " + path);
  double referenceMhz = 0, gridDeg = 0;
  std::string line;
  // The loop stops as soon as both keys are nonzero, so the next line read belongs to ReadRows.
  // Keys may come in either order, unknown keys are skipped, and a value of zero counts as not
  // given.
  while ((referenceMhz == 0 || gridDeg == 0) && std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    double value = 0;
    fields >> key >> value;
    if (key == "reference_mhz") referenceMhz = value;
    if (key == "grid_deg") gridDeg = value;
  }
  // Written as !(x > 0) so that a NaN value is refused as well.
  if (!(referenceMhz > 0) || !(gridDeg > 0) || std::fmod(180.0, gridDeg) != 0)
    throw MoonInputError("sky map " + path + ": needs reference_mhz and a grid_deg dividing 180");
  return SkyMap(referenceMhz, gridDeg, ReadRows(in, gridDeg, path));
}

SkyMap::SkyMap(double referenceMhz, double gridDeg, std::vector<std::vector<double>> rows)
    : referenceMhz_(referenceMhz), gridDeg_(gridDeg), rows_(std::move(rows)) {
  // rows_ always holds at least two rows of at least two values once ReadRows accepts the grid, so
  // front() is safe here.
  coldestK_ = rows_.front().front();
  for (const auto& row : rows_) coldestK_ = std::min(coldestK_, *std::min_element(row.begin(), row.end()));
}

double SkyMap::ReferenceK(double longitudeDeg, double latitudeDeg) const {
  // Longitude wraps into [0, 360). With grid 1, longitude -10.5 and latitude 45.25: x = 349.5, y =
  // 135.25, i = 349, j = 135, u = 0.5, v = 0.25.
  double x = std::fmod(longitudeDeg, 360.0);
  if (x < 0) x += 360.0;
  x /= gridDeg_;
  double y = std::clamp((latitudeDeg + 90.0) / gridDeg_, 0.0, static_cast<double>(rows_.size() - 1));
  size_t columns = rows_.front().size();
  // j is capped at rows-2 so that j+1 stays in range. At latitude +90, y = rows-1, j = rows-2 and
  // v = 1, which reads the top row exactly. The modulo sends an x that lands on 360 back to column
  // 0.
  size_t i = static_cast<size_t>(x) % columns, j = std::min(static_cast<size_t>(y), rows_.size() - 2);
  double u = x - std::floor(x), v = y - static_cast<double>(j);
  // The eastern neighbour wraps across the 0/360 seam.
  size_t east = (i + 1) % columns;
  double low = rows_[j][i] * (1 - u) + rows_[j][east] * u;
  double high = rows_[j + 1][i] * (1 - u) + rows_[j + 1][east] * u;
  return low * (1 - v) + high * v;
}

double SkyMap::Scaled(double referenceK, double mhz) const {
  // The galactic part is clamped at zero, so a cell at or below the background scales to the
  // background alone. At the reference frequency the result equals referenceK. Example: 102.7255 K
  // at twice the reference gives 2.7255 + 100·2^-2.55 ≈ 19.8 K.
  double galactic = std::max(referenceK - kCosmicBackgroundK, 0.0);
  return kCosmicBackgroundK + galactic * std::pow(mhz / referenceMhz_, -kSpectralIndex);
}

double SkyMap::AtBandK(double longitudeDeg, double latitudeDeg, double mhz) const {
  return Scaled(ReferenceK(longitudeDeg, latitudeDeg), mhz);
}

// Scaled never decreases as referenceK rises, so the coldest cell at the reference frequency stays
// the coldest at any band.
double SkyMap::ColdestAtBandK(double mhz) const { return Scaled(coldestK_, mhz); }

GalacticPoint GalacticOf(double x, double y, double z) {
  double v[3] = {x, y, z}, ra = 0, dec = 0, l = 0, b = 0;
  // eraC2s takes a vector of any length and gives right ascension and declination in radians. The
  // GCRS direction is handed to eraIcrs2g as an ICRS one.
  eraC2s(v, &ra, &dec);
  eraIcrs2g(ra, dec, &l, &b);
  return {l / kRadian, b / kRadian};
}

}  // namespace emesig::moon
