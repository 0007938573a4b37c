#pragma once

#include "moon/Vector.h"

namespace emesig::moon {

// The spatial polarisation offset of a two-station path, degrees in (-90, 90]:
// each station's horizontal linear polarisation (perpendicular to its line of
// sight and its vertical) seen across the plane facing the Moon, and the angle
// from the transmitter's to the receiver's. Zero for an echo. Faraday rotation
// in the ionosphere comes on top and is not figured here.
double SpatialOffsetDeg(const Vec3& txLineOfSight, const Vec3& txUp, const Vec3& rxLineOfSight,
                        const Vec3& rxUp);

// What that offset costs between two linear antennas, dB (positive): the power
// goes as the squared cosine, down to the antennas' own cross-polar isolation.
double LinearPolarisationLossDb(double offsetDeg);

}  // namespace emesig::moon
