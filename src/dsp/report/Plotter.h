#pragma once

#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

// What the picture says about the run besides the result itself.
struct PlotRequest {
  std::string title;         // the input's name, as given
  ReceiverSettings options;  // the search used (centre, width, drift)
  int channel = 1;
  std::vector<Spectrogram> spectra;  // every searched window's, for the wide spectrum
};

// The picture's format from its name: "pngcairo", "svgcairo" or "pdfcairo" for
// .png, .svg, .pdf in any case (PNG for a name without an extension); empty for
// any other.
std::string PlotDevice(const std::string& path);

// Throws AudioError unless `path` can be written (and is not the input), without
// changing what is there: run before the long work whose result it will hold.
void CheckPlotTarget(const std::string& path, const FileIdentity& input);

// Draws the report's picture (PLplot): the wide spectrum with the detection
// threshold, a waterfall that follows the carrier, its amplitude, phase and
// frequency, the code correlation against chip lag, and Eb/N0 per character with
// the stages. The library draws in a child process into a private temporary file,
// so neither its messages nor its exit on a fault reach this process; the file is
// then copied to `path`, and any failure throws AudioError.
void DrawPlot(const ReceiverResult& result, const PlotRequest& request, const std::string& path);

}  // namespace emesig::dsp
