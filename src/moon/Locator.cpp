/*
 * Converts a Maidenhead locator to the latitude and longitude of its centre and rejects any
 * character out of range.
 */
#include "moon/Locator.h"

#include <cctype>
#include <string>

namespace emesig::moon {

namespace {

// Index of c within first..last (case-insensitive), or -1.
int Letter(char c, char last) {
  int upper = std::toupper(static_cast<unsigned char>(c));
  // Field letters run A..R (18 fields) and subsquare letters A..X (24).
  return upper >= 'A' && upper <= last ? upper - 'A' : -1;
}

int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

GeoPoint ParseLocator(std::string_view text) {
  const auto bad = [&] {
    return MoonInputError("not a Maidenhead locator (4 or 6 characters, e.g. JO62 or FN31pr): '" +
                          std::string(text) + "'");
  };
  if (text.size() != 4 && text.size() != 6) throw bad();
  int fieldLon = Letter(text[0], 'R'), fieldLat = Letter(text[1], 'R');
  int squareLon = Digit(text[2]), squareLat = Digit(text[3]);
  if (fieldLon < 0 || fieldLat < 0 || squareLon < 0 || squareLat < 0) throw bad();
  double lon = -180.0 + 20.0 * fieldLon + 2.0 * squareLon;
  double lat = -90.0 + 10.0 * fieldLat + 1.0 * squareLat;
  // Half a square reaches the centre: for JO62, lon = -180+20*9+2*6 = 12, giving 13, and lat =
  // -90+10*14+2 = 52, giving 52.5.
  if (text.size() == 4) return {lat + 0.5, lon + 1.0};
  int subLon = Letter(text[4], 'X'), subLat = Letter(text[5], 'X');
  if (subLon < 0 || subLat < 0) throw bad();
  // Subsquares are 5' by 2.5', and the half steps place the point at their centre.
  lon += (5.0 * subLon + 2.5) / 60.0;
  lat += (2.5 * subLat + 1.25) / 60.0;
  return {lat, lon};
}

}  // namespace emesig::moon
