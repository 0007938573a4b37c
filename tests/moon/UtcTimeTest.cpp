// --at as operators write it: a local time with its offset, "now", and fractions of
// a second kept to the microsecond or refused, never rounded away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "moon/Locator.h"
#include "moon/UtcTime.h"

namespace emesig::moon {
namespace {

// Every case names 18:00Z plus the listed seconds. Offsets may be written as ±hh:mm, ±hhmm or ±hh,
// and they span +14:00 to -12:00. The date and time may be separated by a space, and the Z may be
// lower case.
TEST(UtcTime, OffsetsAndFractionsGiveTheInstantTheyName) {
  const UtcInstant sixPm = ParseUtc("2026-12-20T18:00Z");
  struct Case {
    const char* text;
    double secondsAfterSixPm;
    // The fraction is shown without trailing zeros.
    const char* shown;  // FormatUtc of it
  } cases[] = {
      {"2026-12-20T19:00+01:00", 0, "2026-12-20T18:00:00Z"},
      {"2026-12-20T19:00+0100", 0, "2026-12-20T18:00:00Z"},
      {"2026-12-20T19:00+01", 0, "2026-12-20T18:00:00Z"},
      {"2026-12-20T12:30-0530", 0, "2026-12-20T18:00:00Z"},
      {"2026-12-21T08:00:30+14:00", 30, "2026-12-20T18:00:30Z"},  // the day before, in UTC
      {"2026-12-20T06:00-12:00", 0, "2026-12-20T18:00:00Z"},
      {"2026-12-20T18:00:00.5Z", 0.5, "2026-12-20T18:00:00.5Z"},
      {"2026-12-20T18:00:00.25+00:00", 0.25, "2026-12-20T18:00:00.25Z"},
      {"2026-12-20T18:00:59.999999Z", 59.999999, "2026-12-20T18:00:59.999999Z"},
      {"2026-12-20 18:00:00.000001z", 1e-6, "2026-12-20T18:00:00.000001Z"},
  };
  for (const auto& c : cases) {
    const UtcInstant t = ParseUtc(c.text);
    // The tolerance is a tenth of the microsecond step that the cases resolve.
    EXPECT_NEAR(t.SecondsSince(sixPm), c.secondsAfterSixPm, 1e-7) << c.text;
    EXPECT_EQ(FormatUtc(t), c.shown) << c.text;
  }
}

// The refused forms include a seventh fraction digit, offsets just past the accepted +14 and -12
// hours, a one-digit hour, minute 60, a bare colon, an offset after Z, a space before the offset,
// and "now" with a trailing space.
TEST(UtcTime, RefusesOffsetsAndFractionsItCannotKeep) {
  for (const char* bad : {"2026-12-20T18:00:00.1234567Z", "2026-12-20T18:00+15:00", "2026-12-20T18:00-13:00",
                          "2026-12-20T18:00+1", "2026-12-20T18:00+01:60", "2026-12-20T18:00+01:",
                          "2026-12-20T18:00Z+01:00", "2026-12-20T18:00 +01:00", "now "}) {
    EXPECT_THROW(ParseUtc(bad), MoonInputError) << "'" << bad << "'";
  }
}

TEST(UtcTime, NowIsTheSystemClocksMoment) {
  const std::time_t before = std::time(nullptr);
  const UtcInstant now = ParseUtc("now");
  std::tm utc{};
  gmtime_r(&before, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // The check time is truncated to the second and read before "now", so the difference lies in [0,
  // 2).
  const double ahead = now.SecondsSince(ParseUtc(text));
  EXPECT_GE(ahead, 0) << text;
  EXPECT_LT(ahead, 2) << text;
}

}  // namespace
}  // namespace emesig::moon
