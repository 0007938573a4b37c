#pragma once

#include <iosfwd>

#include "dsp/Receiver.h"
#include "moon/MoonOptions.h"

namespace emesig::tools {

// --moon: centres the carrier search on the predicted audio carrier at the
// middle of a recording of `seconds` that starts at --at, and widens the drift
// searched to take in the predicted drift. Says what it predicted on `err`.
void CentreOnMoon(const moon::MoonOptions& options, double seconds, dsp::ReceiverSettings& settings,
                  std::ostream& err);

}  // namespace emesig::tools
