#pragma once

#include <string>

#include "dsp/AudioFile.h"
#include "dsp/Receiver.h"

namespace emesig::dsp {

// Throws AudioError unless `path` can be written (and is not the input), without
// changing what is there: run before the long work whose result it will hold.
void CheckPlotTarget(const std::string& path, const FileIdentity& input);

// Draws three panels into a PNG (PLplot, pngcairo): the spectrum around the carrier,
// a waterfall of the run with the stage boundaries, and the code correlation over time.
// The library draws in a child process into a private temporary file, so neither its
// messages nor its exit on a fault reach this process; the file is then copied to
// `path`, and any failure throws AudioError.
void DrawPlot(const ReceiverResult& result, const std::string& path);

}  // namespace emesig::dsp
