#include "MoonCentre.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "dsp/SignalFormat.h"
#include "moon/MoonProfile.h"

namespace emesig::tools {

namespace {

// Drift searched beyond the predicted one: the fading and the clocks' own wander.
constexpr double kDriftMarginHzPerMin = 1.0;

}  // namespace

void CentreOnMoon(const moon::MoonOptions& options, double seconds, dsp::ReceiverSettings& settings,
                  std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  moon::MoonProfile profile(query, seconds);
  const double correction = moon::CorrectionHz(moon::ParseDialCorrection(options.dial), profile);
  const double middle = seconds / 2;
  const double doppler = profile.DopplerHz(middle);
  const double drift = (profile.DopplerHz(seconds) - profile.DopplerHz(0)) / std::max(seconds / 60.0, 1e-9);
  settings.search.centreHz = dsp::kNominalCarrier + doppler - correction;
  settings.search.maxDriftHzPerMin =
      std::max(settings.search.maxDriftHzPerMin, std::abs(drift) + kDriftMarginHzPerMin);
  char line[256];
  std::snprintf(line, sizeof line,
                "emesig-rx: Moon: doppler %+.2f Hz at %.1f s (dial corrected by %+.2f Hz), drift %+.3f Hz/min: "
                "searching %.2f Hz +-%.0f Hz\n",
                doppler, middle, correction, drift, settings.search.centreHz, settings.search.halfWidthHz);
  err << line;
}

}  // namespace emesig::tools
