/*
 * Builds the celestial-to-intermediate matrix from TT with ERFA. The celestial-to-terrestrial
 * matrix is that matrix rotated about z by the Earth rotation angle from UTC. Applying a matrix's
 * transpose undoes these rotations.
 */
#include "moon/EarthFrame.h"

#include <erfa.h>

namespace emesig::moon {

namespace {

Vec3 Multiply(const double m[3][3], const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return out;
}

Vec3 MultiplyTransposed(const double m[3][3], const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
  return out;
}

}  // namespace

EarthFrame::EarthFrame(const UtcInstant& utc) : utc_(utc), tt_(TerrestrialTime(utc)) {
  eraC2i06a(tt_.day, tt_.fraction, c2i_);
  era_ = eraEra00(utc.day, utc.fraction);
  // eraRz rotates in place, so c2i_ is copied into c2t_ first and stays unrotated.
  eraCr(c2i_, c2t_);
  eraRz(era_, c2t_);
}

EarthFrame EarthFrame::Later(double seconds) const {
  EarthFrame later = *this;
  later.utc_ = utc_.Plus(seconds);
  later.tt_ = tt_.Plus(seconds);
  later.era_ = eraEra00(later.utc_.day, later.utc_.fraction);
  eraCr(later.c2i_, later.c2t_);
  eraRz(later.era_, later.c2t_);
  return later;
}

Vec3 EarthFrame::ToTerrestrial(const Vec3& gcrs) const { return Multiply(c2t_, gcrs); }

Vec3 EarthFrame::ToCelestial(const Vec3& terrestrial) const { return MultiplyTransposed(c2t_, terrestrial); }

Vec3 EarthFrame::ToIntermediate(const Vec3& gcrs) const { return Multiply(c2i_, gcrs); }

Vec3 EarthFrame::CelestialFromIntermediate(const Vec3& cirs) const { return MultiplyTransposed(c2i_, cirs); }

}  // namespace emesig::moon
