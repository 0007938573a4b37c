#include "MoonCentre.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "dsp/core/SignalFormat.h"
#include "moon/DialCorrection.h"
#include "moon/PathFigures.h"

namespace emesig::tools {

namespace {

// Drift searched beyond the predicted one: the fading and the clocks' own wander.
constexpr double kDriftMarginHzPerMin = 1.0;
constexpr double kLongestS = 86400.0;

}  // namespace

MoonCentring CentreOnMoon(const moon::MoonOptions& options, double headerSeconds,
                          dsp::ReceiverSettings& settings, std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  // Three moments, not a table, and at most a day on: the length comes from a
  // header that may lie.
  const double seconds = std::clamp(headerSeconds, 0.0, kLongestS);
  const double middle = seconds / 2;
  const double start = moon::PathAt(query, query.at).dopplerHz;
  const double doppler = moon::PathAt(query, query.at.Plus(middle)).dopplerHz;
  const double end = moon::PathAt(query, query.at.Plus(seconds)).dopplerHz;
  const moon::DialCorrection dial = moon::ParseDialCorrection(options.dial);
  const double correction = dial.atStart ? start : dial.hz;
  const double drift =
      seconds > 0 ? (end - start) / (seconds / 60.0) : moon::ComputePath(query).driftHzPerMin;
  settings.search.centreHz = dsp::kNominalCarrier + doppler - correction;
  // The geometry knows the drift: searching the default's whole width only lets a faded
  // line be fitted with a drift the Moon cannot give.
  settings.search.maxDriftHzPerMin = std::abs(drift) + kDriftMarginHzPerMin;
  char line[256];
  std::snprintf(
      line, sizeof line,
      "emesig-rx: Moon: doppler %+.2f Hz at %.1f s (dial corrected by %+.2f Hz), drift %+.3f Hz/min: "
      "searching %.2f Hz +-%.0f Hz\n",
      doppler, middle, correction, drift, settings.search.centreHz, settings.search.halfWidthHz);
  err << line;
  return {drift, middle, kDriftMarginHzPerMin};
}

}  // namespace emesig::tools
