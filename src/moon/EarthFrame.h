#pragma once

#include "moon/UtcTime.h"
#include "moon/Vector.h"

namespace emesig::moon {

// The Earth's orientation at an instant: celestial (GCRS) to the rotating Earth,
// IAU 2006/2000A precession-nutation and the Earth rotation angle. UT1 is taken
// as UTC and the pole as the CIP (no polar motion): a few hundred metres at the
// station at most, far below what Doppler, delay or elevation show.
class EarthFrame {
 public:
  explicit EarthFrame(const UtcInstant& utc);

  // The frame a few seconds away: the Earth turned on, precession-nutation kept
  // (it moves by microarcseconds in that time).
  EarthFrame Later(double seconds) const;

  // Celestial (GCRS) vector into the terrestrial frame and back.
  Vec3 ToTerrestrial(const Vec3& gcrs) const;
  Vec3 ToCelestial(const Vec3& terrestrial) const;
  // Celestial (GCRS) vector onto the true equator of date (CIRS): its z is the
  // declination's sine.
  Vec3 ToIntermediate(const Vec3& gcrs) const;
  // Intermediate (CIRS) vector, as ERFA gives a station's motion, into GCRS.
  Vec3 CelestialFromIntermediate(const Vec3& cirs) const;

  double EarthRotationAngle() const { return era_; }
  const UtcInstant& Tt() const { return tt_; }

 private:
  EarthFrame() = default;

  UtcInstant utc_;
  UtcInstant tt_;
  double era_ = 0;
  double c2i_[3][3] = {};
  double c2t_[3][3] = {};
};

}  // namespace emesig::moon
