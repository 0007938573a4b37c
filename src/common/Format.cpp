/*
 * Formats fixed-point figures through snprintf, and UTC moments through gmtime_r and strftime,
 * each into a std::string.
 */
#include "common/Format.h"

#include <cstdio>

namespace emesig {

std::string Fixed(double v, int decimals, Sign sign, NegativeZero negativeZero) {
  const char* format = sign == Sign::kAlways ? "%+.*f" : "%.*f";
  char text[400];  // room for DBL_MAX written out in full
  std::snprintf(text, sizeof text, format, decimals, v);
  std::string out = text;
  // Only a minus, zeros and a point remain: -0.001 at two places prints "-0.00", which is
  // rewritten from 0.0 as "0.00" (or "+0.00" with kAlways).
  if (negativeZero == NegativeZero::kAsZero && out[0] == '-' &&
      out.find_first_not_of("-0.") == std::string::npos) {
    std::snprintf(text, sizeof text, format, decimals, 0.0);
    out = text;
  }
  return out;
}

std::string UtcText(std::time_t seconds, const char* format) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  return std::strftime(text, sizeof text, format, &utc) > 0 ? text : "";
}

}  // namespace emesig
