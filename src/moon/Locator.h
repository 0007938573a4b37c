#pragma once

#include <stdexcept>
#include <string_view>

namespace emesig::moon {

// A bad locator, date or figure given to the geometry: the tools report it and exit 2.
struct MoonInputError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct GeoPoint {
  double latitudeDeg = 0;   // geodetic, north positive
  double longitudeDeg = 0;  // east positive
};

// The centre of a Maidenhead square (4 characters, 2° x 1°) or subsquare
// (6 characters, 5' x 2.5'), in any case. Anything else throws MoonInputError.
GeoPoint ParseLocator(std::string_view locator);

}  // namespace emesig::moon
