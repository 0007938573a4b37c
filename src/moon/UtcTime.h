#pragma once

#include <string>
#include <string_view>

namespace emesig::moon {

// A UTC instant as ERFA takes it: a two-part quasi Julian date (day + fraction).
struct UtcInstant {
  double day = 0;
  double fraction = 0;

  UtcInstant Plus(double seconds) const { return {day, fraction + seconds / 86400.0}; }
  double SecondsSince(const UtcInstant& other) const {
    return ((day - other.day) + (fraction - other.fraction)) * 86400.0;
  }
};

// "2026-12-20T18:00Z", "2026-12-20 18:00:30.5", seconds and the Z optional; a local
// time with its offset ("2026-12-20T19:00+01:00", "-0530"); "now" for this moment.
// Fractions of a second to the microsecond are kept, finer ones refused; years
// 1900..2100, where the Moon's series is fitted. Otherwise MoonInputError.
UtcInstant ParseUtc(std::string_view iso);

// Back to "YYYY-MM-DDTHH:MM:SSZ", with the fraction of a second when there is one
// ("…:30.25Z"), to the microsecond.
std::string FormatUtc(const UtcInstant& t);

// Terrestrial Time of a UTC instant: leap seconds from ERFA's table in their
// era, a stated model of the Earth's rotation outside it (moon/DeltaT.h).
UtcInstant TerrestrialTime(const UtcInstant& utc);

}  // namespace emesig::moon
