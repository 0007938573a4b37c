#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "moon/MoonWindows.h"

namespace emesig::moon {
namespace {

// The windows straight from the elevations, sampled every `step` seconds.
struct Span {
  double startS, endS, txPeak, rxPeak;
};
std::vector<Span> DirectScan(const WindowQuery& q, double step) {
  std::vector<Span> spans;
  bool open = false;
  for (double t = 0; t <= q.days * 86400.0; t += step) {
    UtcInstant at = q.from.Plus(t);
    double tx = MoonElevationDeg(q.tx, at), rx = q.rx ? MoonElevationDeg(*q.rx, at) : tx;
    bool up = std::min(tx, rx) >= q.minElevationDeg;
    if (up && !open) spans.push_back({t, t, tx, rx});
    if (up) {
      spans.back().endS = t;
      spans.back().txPeak = std::max(spans.back().txPeak, tx);
      spans.back().rxPeak = std::max(spans.back().rxPeak, rx);
    }
    open = up;
  }
  return spans;
}

// Windows against a direct scan every 30 s: the same windows, each edge within
// the scan's step, the peaks to a hundredth of a degree. Two stations across the
// Atlantic, an echo, and a station near the pole where the Moon stays up all span.
TEST(Windows, AgreeWithADirectElevationScan) {
  constexpr double kStepS = 30.0;
  struct Case {
    const char* name;
    WindowQuery q;
  } cases[] = {
      {"JO62-FN20", {ParseUtc("2026-12-20T00:00Z"), 1.0, {55.5, 13.0}, GeoPoint{40.5, -75.0}, 10.0}},
      {"echo PF95", {ParseUtc("2027-05-01T00:00Z"), 1.0, {-34.5, 151.0}, std::nullopt, 0.0}},
      {"near the pole", {ParseUtc("2026-12-27T00:00Z"), 0.5, {88.5, 20.0}, std::nullopt, 0.0}},
  };
  for (const Case& c : cases) {
    std::vector<MoonWindow> found = FindMoonWindows(c.q, nullptr);
    std::vector<Span> direct = DirectScan(c.q, kStepS);
    ASSERT_EQ(found.size(), direct.size()) << c.name;
    ASSERT_FALSE(found.empty()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) {
      const MoonWindow& w = found[i];
      EXPECT_NEAR(w.start.SecondsSince(c.q.from), direct[i].startS, kStepS) << c.name << " " << i;
      EXPECT_NEAR(w.end.SecondsSince(c.q.from), direct[i].endS, kStepS) << c.name << " " << i;
      EXPECT_NEAR(w.txPeakDeg, direct[i].txPeak, 0.01) << c.name << " " << i;
      EXPECT_NEAR(w.rxPeakDeg, direct[i].rxPeak, 0.01) << c.name << " " << i;
      EXPECT_EQ(w.openAtStart, direct[i].startS == 0) << c.name << " " << i;
      EXPECT_LE(w.dgrdLowDb, w.dgrdHighDb);
      EXPECT_GE(w.dgrdLowDb, 0.0);
      EXPECT_GE(std::min(MoonElevationDeg(c.q.tx, w.start.Plus(1)),
                         c.q.rx ? MoonElevationDeg(*c.q.rx, w.start.Plus(1)) : 90.0),
                c.q.minElevationDeg)
          << c.name;
    }
  }
  EXPECT_TRUE(FindMoonWindows(cases[2].q, nullptr).front().openAtEnd);
}

}  // namespace
}  // namespace emesig::moon
