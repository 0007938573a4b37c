#include "moon/Polarisation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emesig::moon {

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
// A good Yagi or dish feed keeps the crossed polarisation some 30 dB down, so a
// 90-degree offset costs that much and not an infinite amount.
constexpr double kCrossPolarIsolationDb = 30.0;

// The station's horizontal polarisation, flattened onto the plane facing `mean`.
Vec3 HorizontalAcross(const Vec3& lineOfSight, const Vec3& up, const Vec3& mean) {
  Vec3 horizontal = Cross(up, lineOfSight);
  return Unit(horizontal - Dot(horizontal, mean) * mean);
}

}  // namespace

double SpatialOffsetDeg(const Vec3& txLineOfSight, const Vec3& txUp, const Vec3& rxLineOfSight,
                        const Vec3& rxUp) {
  Vec3 mean = Unit(txLineOfSight + rxLineOfSight);
  Vec3 tx = HorizontalAcross(txLineOfSight, txUp, mean);
  Vec3 rx = HorizontalAcross(rxLineOfSight, rxUp, mean);
  double deg = std::atan2(Dot(Cross(tx, rx), mean), Dot(tx, rx)) / kRadian;
  // A linear polarisation is an axis, not an arrow: fold into (-90, 90].
  if (deg > 90) deg -= 180;
  if (deg <= -90) deg += 180;
  return deg;
}

double LinearPolarisationLossDb(double offsetDeg) {
  double cosine = std::abs(std::cos(offsetDeg * kRadian));
  double loss = cosine > 0 ? -20.0 * std::log10(cosine) : kCrossPolarIsolationDb;
  return std::min(loss, kCrossPolarIsolationDb);
}

}  // namespace emesig::moon
