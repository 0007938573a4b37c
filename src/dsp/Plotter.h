#pragma once

#include <string>

#include "dsp/Receiver.h"

namespace emesig::dsp {

// Draws three panels into a PNG (PLplot, pngcairo): the spectrum around the carrier,
// a waterfall of the run with the stage boundaries, and the code correlation over time.
void DrawPlot(const ReceiverResult& result, const std::string& path);

}  // namespace emesig::dsp
