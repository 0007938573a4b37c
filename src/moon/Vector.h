/*
 * Small inline algebra on std::array triples: sum, difference, scaling, dot and cross products
 * (right-handed), length and normalisation.
 */
#pragma once

#include <array>
#include <cmath>

namespace emesig::moon {

// Cartesian 3-vectors in metres (or m/s); ERFA's frames throughout.
using Vec3 = std::array<double, 3>;

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a[0], k * a[1], k * a[2]}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// A zero vector has no direction: the result here is non-finite, so callers must pass a nonzero
// vector.
inline Vec3 Unit(const Vec3& a) { return (1.0 / Norm(a)) * a; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace emesig::moon
