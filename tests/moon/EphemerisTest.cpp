#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "moon/DeltaT.h"
#include "moon/LunarSeries.h"
#include "moon/UtcTime.h"

namespace emesig::moon {
namespace {

// The interpolated corrections against the full series itself at random
// moments 1900-2100: the position to a metre, the velocity (against the full
// series differenced over +-30 s) to a millimetre a second. The full series
// stands a few km and up to about 0.1 m/s from the short one.
TEST(Ephemeris, InterpolationFollowsTheFullSeries) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> days(-36525.0, 36525.0);
  LunarSeries series;
  for (int i = 0; i < 12; ++i) {
    UtcInstant tt{ERFA_DJ00, days(random)};
    LunarSeries::State state = series.At(tt);
    Vec3 full = LunarSeries::FullSeriesPosition(tt);
    EXPECT_LT(Norm(state.position - full), 1.0) << tt.fraction;
    Vec3 rate = (1.0 / 60.0) * (LunarSeries::FullSeriesPosition(tt.Plus(30)) -
                                LunarSeries::FullSeriesPosition(tt.Plus(-30)));
    EXPECT_LT(Norm(state.velocity - rate), 1e-3) << tt.fraction;
    double shortSeries[2][3];
    eraMoon98(tt.day, tt.fraction, shortSeries);
    Vec3 shortPosition{shortSeries[0][0] * ERFA_DAU, shortSeries[0][1] * ERFA_DAU,
                       shortSeries[0][2] * ERFA_DAU};
    EXPECT_LT(Norm(full - shortPosition), 30e3) << tt.fraction;
  }
}

// The model against the observed TT - UT1 (Morrison and Stephenson; IERS):
// -2.72 s in 1900, 29.15 s in 1950, 63.83 s in 2000. Past the leap-second era
// TT - UTC meets the table's 69.184 s at 2028.0 and grows with the model:
// 69.184 + 202.74 - 76.32 = 195.60 s at 2100.0.
TEST(Ephemeris, DeltaTOutsideTheLeapSecondEra) {
  EXPECT_NEAR(ModelDeltaTSeconds(1900.0), -2.72, 0.2);
  EXPECT_NEAR(ModelDeltaTSeconds(1950.0), 29.15, 0.2);
  EXPECT_NEAR(ModelDeltaTSeconds(2000.0), 63.83, 0.1);
  EXPECT_NEAR(ModelDeltaTSeconds(2050.0 - 1e-9), ModelDeltaTSeconds(2050.0), 0.01);
  auto ttMinusUtc = [](const char* at) {
    UtcInstant utc = ParseUtc(at);
    return TerrestrialTime(utc).SecondsSince(utc);
  };
  EXPECT_NEAR(ttMinusUtc("2026-12-20T18:00Z"), 69.184, 1e-4);
  EXPECT_NEAR(ttMinusUtc("2027-12-31T23:59:59Z"), 69.184, 1e-4);
  EXPECT_NEAR(ttMinusUtc("2028-01-01T00:00:01Z"), 69.184, 1e-3);
  EXPECT_NEAR(ttMinusUtc("2100-01-01T00:00Z"), 195.60, 0.02);
  EXPECT_NEAR(ttMinusUtc("1950-01-01T00:00Z"), 29.07, 0.02);
  EXPECT_NEAR(ttMinusUtc("1980-01-01T00:00Z"), 32.184 + 19, 1e-4);  // the table: 19 leap seconds
}

}  // namespace
}  // namespace emesig::moon
