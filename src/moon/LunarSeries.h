#pragma once

#include <array>
#include <cstdint>

#include "moon/UtcTime.h"
#include "moon/Vector.h"

namespace emesig::moon {

// The Moon's geocentric position and velocity (GCRS, m and m/s) from the full
// ELP 2000-82B lunar theory (Chapront-Touze and Chapront 1983, as libnova
// evaluates it). The whole series costs some 4 ms an evaluation, so it is taken
// at nodes a few hours apart and what it adds to ERFA's short series (eraMoon98,
// a few km and up to about 0.1 m/s) is interpolated between them: the
// difference has no period under about six days, and a cubic over 4-hour nodes
// follows it to centimetres.
class LunarSeries {
 public:
  struct State {
    Vec3 position{}, velocity{};
  };
  State At(const UtcInstant& tt);

  // The full series at one moment, the reference the interpolation follows.
  static Vec3 FullSeriesPosition(const UtcInstant& tt);

 private:
  // ELP less the short series at node `index` (nodes from J2000, kNodeDays apart).
  const Vec3& Correction(int64_t index);

  struct Node {
    int64_t index = INT64_MIN;
    Vec3 correction{};
  };
  static constexpr int64_t kNodesKept = 8;  // a day and a third: a file's span and more
  std::array<Node, kNodesKept> nodes_{};    // the last nodes used, by index modulo their count
};

}  // namespace emesig::moon
