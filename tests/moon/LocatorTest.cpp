/*
 * Checks that grid locators parse to the centre of their square or subsquare in any letter case,
 * that ParseUtc reads several ISO date-time forms and FormatUtc writes one back, and that
 * malformed or out-of-range input to either throws MoonInputError.
 */
#include <gtest/gtest.h>

#include "moon/Locator.h"
#include "moon/UtcTime.h"

namespace emesig::moon {
namespace {

// Traced for FN20: the letters give -180 + 5·20 = -80 east and -90 + 13·10 = 40 north, the digits
// add 2·2 and 0, and half a square (1 east, 0.5 north) reaches the centre, -75 and 40.5.
TEST(Locator, CentreOfSquareOrSubsquare) {
  struct Case {
    const char* locator;
    double lat, lon;
  } cases[] = {
      {"JO62", 52.5, 13.0},
      {"jo62", 52.5, 13.0},
      {"FN20", 40.5, -75.0},
      {"FN31pr", 41.72917, -72.70833},
      {"fn31PR", 41.72917, -72.70833},
      {"AA00aa", -89.97917, -179.95833},
      {"RR99xx", 89.97917, 179.95833},
      {"JJ00", 0.5, 1.0},
      {"QF56od", -33.85417, 151.20833},
  };
  for (const auto& c : cases) {
    GeoPoint p = ParseLocator(c.locator);
    EXPECT_NEAR(p.latitudeDeg, c.lat, 1e-4) << c.locator;
    EXPECT_NEAR(p.longitudeDeg, c.lon, 1e-4) << c.locator;
  }
}

TEST(Locator, AnythingElseIsRefused) {
  // Refused: wrong lengths, letters past R or subsquares past x, digits out of place, surrounding
  // spaces and a non-ASCII letter.
  for (const char* bad : {"", "JO6", "JO62a", "JO62abc", "JO62ab12", "SS00", "JS62", "J062", "JOA2", "JO62yy",
                          "JO62a1", " JO62", "JO62 ", "ÄO62"}) {
    EXPECT_THROW(ParseLocator(bad), MoonInputError) << "'" << bad << "'";
  }
}

TEST(UtcTime, ReadsIsoForms) {
  // A form without Z reads as UTC too, so these two midnights are one day apart.
  const double day20 = ParseUtc("2026-12-20T00:00Z").SecondsSince(ParseUtc("2026-12-19T00:00"));
  EXPECT_NEAR(day20, 86400.0, 1e-6);
  struct Case {
    const char* text;
    double secondsAfterMidnight;
  } cases[] = {{"2026-12-20T18:00Z", 64800},
               {"2026-12-20 18:00", 64800},
               {"2026-12-20t18:00:30z", 64830},
               {"2026-12-20T18:00:30.25", 64830.25}};
  const UtcInstant midnight = ParseUtc("2026-12-20T00:00Z");
  for (const auto& c : cases)
    EXPECT_NEAR(ParseUtc(c.text).SecondsSince(midnight), c.secondsAfterMidnight, 1e-4) << c.text;
  EXPECT_EQ(FormatUtc(ParseUtc("2026-12-20T18:00:30Z")), "2026-12-20T18:00:30Z");
}

TEST(UtcTime, RefusesWhatIsNotOne) {
  // Years before 1900 or after 2100, offsets other than Z and a bare trailing dot are refused, as
  // are impossible calendar or clock fields.
  for (const char* bad :
       {"", "2026-12-20", "2026-12-20T18", "2026-13-01T00:00", "2026-02-30T00:00", "2026-12-20T24:00",
        "2026-12-20T18:60", "2026-12-20T18:00:61", "2026-12-20T18:00+15:00", "26-12-20T18:00",
        "1899-12-31T23:59", "2101-01-01T00:00", "2026-12-20T18:00:30."}) {
    EXPECT_THROW(ParseUtc(bad), MoonInputError) << "'" << bad << "'";
  }
}

}  // namespace
}  // namespace emesig::moon
