#pragma once

#include <iosfwd>

#include "dsp/receiver/Receiver.h"
#include "moon/MoonOptions.h"

namespace emesig::tools {

// What the path predicts for the recording, beside the centre it set.
struct MoonCentring {
  double driftHzPerMin = 0;
  double middleSeconds = 0;        // where the centre is predicted
  double driftMarginHzPerMin = 0;  // searched either side of the predicted drift
};

// --moon: centres the carrier search on the predicted audio carrier at the
// middle of a recording of `seconds` that starts at --at, and widens the drift
// searched to take in the predicted drift. Says what it predicted on `err`.
MoonCentring CentreOnMoon(const moon::MoonOptions& options, double seconds, dsp::ReceiverSettings& settings,
                          std::ostream& err);

}  // namespace emesig::tools
