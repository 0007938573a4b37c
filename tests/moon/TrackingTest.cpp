#include <gtest/gtest.h>

#include <cmath>

#include "moon/DopplerDial.h"

namespace emesig::moon {
namespace {

// Two stations both keeping the frequency constant on the Moon: what A sends on
// its transmit dial, moved by the whole path's Doppler, lands on B's receive dial
// (the legs taken apart and the path taken whole agree to within the Moon's
// motion during the light time, well under a hertz at 10 GHz). Full tracking puts
// it there by construction; echo tracking hears the echo's own Doppler.
TEST(Tracking, DialsOfEachModeMeetOnThePath) {
  const UtcInstant at = ParseUtc("2026-12-20T18:00Z");
  for (double mhz : {144.0, 1296.0, 10368.0}) {
    PathQuery q{at, ParseLocator("JO62"), ParseLocator("JN47"), mhz};
    const double nominal = mhz * 1e6;
    DialFrequencies a = DialsAt(q, true, TrackMode::kOnMoon, at);
    PathFigures path = PathAt(q, at);
    UtcInstant heard = at.Plus((path.tx.rangeM + path.rx.rangeM) / 299792458.0);
    DialFrequencies b = DialsAt(q, false, TrackMode::kOnMoon, heard);
    const double doppler = PathAt(q, heard).dopplerHz;
    EXPECT_NEAR(a.txHz + doppler - b.rxHz, 0.0, 0.01 * mhz / 1296.0) << mhz;
    EXPECT_GT(std::abs(a.txHz - nominal), 0.1 * std::abs(doppler)) << mhz;
    DialFrequencies full = DialsAt(q, false, TrackMode::kFull, heard);
    EXPECT_EQ(full.txHz, nominal);
    EXPECT_NEAR(full.rxHz, nominal + doppler, 1e-5);
    DialFrequencies echo = DialsAt(q, true, TrackMode::kOwnEcho, at);
    PathQuery own{at, q.tx, std::nullopt, mhz};
    EXPECT_NEAR(echo.rxHz - echo.txHz, PathAt(own, at).dopplerHz, 1e-5) << mhz;
  }
  EXPECT_EQ(ParseTrackMode("moon"), TrackMode::kOnMoon);
  EXPECT_THROW(ParseTrackMode("cfom"), MoonInputError);
}

}  // namespace
}  // namespace emesig::moon
