/*
 * Checks a 1296 MHz echo's MoonProfile against the geometry it is built from, then the features
 * that read it. The profile's Doppler, delay and spread must match PathAt at arbitrary instants
 * within small tolerances. Dial corrections parse to a fixed hertz figure or to the profile's
 * starting Doppler. AudioCarrierSpan and FollowPathLength must follow the drift and the delay
 * change over the span, and streamed processing must reproduce one-shot output bit for bit. The
 * JSON report must equal its structured form and carry rounded numbers, locators and the horizon
 * flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "moon/DialCorrection.h"
#include "moon/MoonProfile.h"
#include "moon/MoonReport.h"
#include "moon/PathLength.h"

namespace emesig::moon {
namespace {

// One JO62 station hearing its own echo, so rx is empty; every test here starts from this query.
const PathQuery kEcho1296{ParseUtc("2026-12-20T18:00Z"), ParseLocator("JO62"), std::nullopt, 1296.0};

TEST(Profile, ReadsBetweenItsSecondsAsTheGeometryDoes) {
  MoonProfile profile(kEcho1296, 600);
  // These are whole and fractional times across the 600 s span, up to half a second before its
  // end.
  for (double t : {0.0, 0.5, 77.25, 311.9, 599.5}) {
    PathFigures f = PathAt(kEcho1296, kEcho1296.at.Plus(t));
    EXPECT_NEAR(profile.DopplerHz(t), f.dopplerHz, 1e-3) << t;
    EXPECT_NEAR(profile.DelayS(t), f.delayS, 1e-9) << t;
    EXPECT_NEAR(profile.SpreadHz(t), f.spreadHz, 1e-4) << t;
  }
  // The expected lowest elevation is the smaller of the two ends, taken at 0 s and 601 s, within a
  // hundredth of a degree.
  EXPECT_NEAR(profile.LowestElevationDeg(false),
              std::min(ComputePath(kEcho1296).tx.look.elevationDeg,
                       PathAt(kEcho1296, kEcho1296.at.Plus(601)).tx.look.elevationDeg),
              0.01);
}

TEST(Profile, DialCorrectionForms) {
  MoonProfile profile(kEcho1296, 60);
  struct Case {
    const char* text;
    double hz;
  } cases[] = {
      {"none", 0}, {"start", profile.DopplerHz(0)}, {"1500", 1500}, {"-2e3", -2000}, {"+12.5", 12.5}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(CorrectionHz(ParseDialCorrection(c.text), profile), c.hz) << c.text;
  // A unit suffix, a bare sign, non-finite values and a gigahertz-sized figure are all refused.
  for (const char* bad : {"", "begin", "12Hz", "nan", "inf", "1e9", "+"})
    EXPECT_THROW(ParseDialCorrection(bad), MoonInputError) << bad;
}

TEST(Profile, CarrierSpanCoversTheDrift) {
  MoonProfile profile(kEcho1296, 600);
  // The 961.5 Hz audio carrier is corrected by the starting Doppler, so it begins at 961.5 Hz and
  // ends shifted by the Doppler's change over 600 s.
  CarrierSpan span = AudioCarrierSpan(profile, 961.5, profile.DopplerHz(0), 600);
  double end = 961.5 + profile.DopplerHz(600) - profile.DopplerHz(0);
  EXPECT_NEAR(std::min(span.lowHz, span.highHz), std::min(961.5, end), 0.5);
  EXPECT_NEAR(span.highHz, std::max(961.5, end), 0.5);
  EXPECT_GT(span.highHz - span.lowHz, 5.0);  // ten minutes at 1296 MHz move it several Hz
}

// A tone through the changing path length comes out as the tone at the
// earlier (or later) sending time, to the interpolation's accuracy.
TEST(Profile, PathLengthDelaysTheKeyingWithTheMoon) {
  const double rate = 12000, hz = 1000, seconds = 120;
  MoonProfile profile(kEcho1296, seconds);
  std::vector<double> tone(static_cast<size_t>(seconds * rate));
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = std::sin(2 * std::numbers::pi * hz * n / rate);
  std::vector<double> out = FollowPathLength(tone, rate, profile);
  ASSERT_EQ(out.size(), tone.size());
  double change = profile.DelayS(seconds) - profile.DelayS(0);
  EXPECT_GT(std::abs(change), 5e-5);  // tens of microseconds over two minutes
  double worst = 0;
  // The first and last 100 samples are skipped; every 37th sample is checked.
  for (size_t n = 100; n + 100 < out.size(); n += 37) {
    double u = n / rate;
    // Each output sample is the tone as sent earlier or later by the delay's change since 0 s.
    double expected = std::sin(2 * std::numbers::pi * hz * (u - (profile.DelayS(u) - profile.DelayS(0))));
    worst = std::max(worst, std::abs(out[n] - expected));
  }
  EXPECT_LT(worst, 2e-4);
  // Block by block, in blocks of any size, the same samples.
  PathLength blocks(rate, profile);
  std::vector<double> streamed;
  // The block sizes run 1, 8, 57, 400, 2801, 19608 and onward, so tiny and large blocks both cross
  // the profile.
  for (size_t start = 0, size = 1; start < tone.size(); start += size, size = size * 7 % 100003 + 1) {
    size_t end = std::min(tone.size(), start + size);
    blocks.Process(
        std::vector<double>(tone.begin() + static_cast<long>(start), tone.begin() + static_cast<long>(end)),
        streamed);
  }
  // Finish must flush whatever Process held back, so that the streamed vector equals the one-shot
  // output exactly.
  blocks.Finish(streamed);
  EXPECT_EQ(streamed, out);
}

TEST(Report, JsonCarriesTheNamedFigures) {
  PathQuery q = kEcho1296;
  q.rx = ParseLocator("FN20");
  PathFigures f = ComputePath(q);
  const nlohmann::ordered_json json =
      nlohmann::ordered_json::parse(FormatMoonInfoJson(q, f, {"JO62", "FN20"}));
  EXPECT_EQ(json, MoonInfoJson(q, f, {"JO62", "FN20"}));
  for (const char* key : {"doppler_hz", "drift_hz_per_min", "delay_s", "spread_hz"})
    EXPECT_TRUE(json[key].is_number_float()) << key << "\n" << json.dump(2);
  // doppler_hz is rounded to the millihertz.
  EXPECT_EQ(json["doppler_hz"].get<double>(), std::round(f.dopplerHz * 1e3) / 1e3);
  EXPECT_EQ(json["tx"]["locator"], "JO62");
  EXPECT_EQ(json["rx"]["locator"], "FN20");
  EXPECT_TRUE(json["tx"]["elevation_deg"].is_number_float());
  EXPECT_TRUE(json["rx"]["azimuth_deg"].is_number_float());
  EXPECT_EQ(json["below_horizon"], true);
  EXPECT_EQ(HorizonWarning(f, {"JO62", "FN20"}),
            "the Moon is below the horizon at rx (FN20, elevation -4.8 deg)");
  // A single-station query with no rx name gives an empty warning.
  EXPECT_EQ(HorizonWarning(ComputePath(kEcho1296), {"JO62", ""}), "");
}

}  // namespace
}  // namespace emesig::moon
