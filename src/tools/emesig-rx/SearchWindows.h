#pragma once

#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/receiver/Receiver.h"

namespace emesig::tools {

// The widest window the receiver searches in one pass: its baseband holds the
// carrier ±850 Hz around 961.5 Hz, and the code's main lobe needs 120 Hz of that.
inline constexpr double kWindowHalfHz = 400.0;
inline constexpr double kMaxSearchHalfHz = 1000.0;

// Empty when centre ± half fits within 0 Hz and the file's Nyquist frequency,
// else what is wrong.
std::string SearchWindowRefusal(double centreHz, double halfWidthHz, double rate);

// Decodes the reader with the carrier searched within settings.search.centreHz ±
// halfWidthHz: a wide or off-centre search is split into windows of at most
// kWindowHalfHz, each moved to 961.5 Hz and decoded, and the window the code is
// heard in best wins (else the strongest line). Frequencies are reported as heard
// in the file. `spectra` receives every window's spectrogram, for a plot.
dsp::ReceiverResult ReceiveWindows(dsp::AudioReader& reader, const dsp::ReceiverSettings& settings,
                                   dsp::Progress& progress, std::vector<dsp::Spectrogram>& spectra);

}  // namespace emesig::tools
