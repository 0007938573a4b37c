/*
 * Tabulates PathAt once a second from the query's instant into parallel Doppler, delay and spread
 * tables, noting each end's lowest elevation, so reads interpolate instead of recomputing the
 * path.
 */
#include "moon/MoonProfile.h"

#include <algorithm>
#include <cmath>

namespace emesig::moon {

MoonProfile::MoonProfile(const PathQuery& query, double seconds) : seconds_(std::max(0.0, seconds)) {
  // ceil plus two leaves at least two points, even for zero seconds, so Read always has a segment:
  // 2.5 s gives 5 points, t = 0 to 4.
  const size_t points = static_cast<size_t>(std::ceil(seconds_)) + 2;
  for (size_t i = 0; i < points; ++i) {
    PathFigures f = PathAt(query, query.at.Plus(static_cast<double>(i)));
    doppler_.push_back(f.dopplerHz);
    delay_.push_back(f.delayS);
    spread_.push_back(f.spreadHz);
    lowestTx_ = std::min(lowestTx_, f.tx.look.elevationDeg);
    lowestRx_ = std::min(lowestRx_, f.rx.look.elevationDeg);
  }
}

double MoonProfile::Read(const std::vector<double>& table, double t) const {
  // Times outside the table are clamped, so they read its first or last value.
  double pos = std::clamp(t, 0.0, static_cast<double>(table.size() - 1));
  size_t i = std::min(static_cast<size_t>(pos), table.size() - 2);
  double frac = pos - static_cast<double>(i);
  return table[i] + frac * (table[i + 1] - table[i]);
}

}  // namespace emesig::moon
