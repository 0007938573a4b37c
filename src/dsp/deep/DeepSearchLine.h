#pragma once

#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

struct DeepLineSettings {
  double halfWidthHz = 200.0;  // offsets searched either side of the nominal carrier
  double maxDriftHzPerMin = 3.0;
  int candidates = 3;  // distinct lines handed on, strongest first
};

// A carrier line: where it starts, how it drifts, how plainly it stands out.
struct DeepLine {
  double offsetHz = 0;  // from the nominal carrier, at the first sample
  double driftHzPerSec = 0;
  double blockSeconds = 0;  // the FFT length that showed it best
  double deflection = 0;    // noise sigmas of its summed power along the track
  double excess = 0;        // the same less what the best of noise would reach
  bool refined = false;     // fitted coherently over the whole recording
};

// Finds the strongest lines in complex baseband (at kBasebandRate, 0 Hz the nominal
// carrier): power spectra of blocks summed along straight tracks of drift, for
// blocks of 8, 2 and 0.5 s (a narrow line, or one spread by fading). A line that
// the long blocks show best is then fitted coherently over the whole recording, so
// later stages can integrate on it for a minute and more.
std::vector<DeepLine> FindLines(const std::vector<Complex>& baseband, const DeepLineSettings& settings);

}  // namespace emesig::dsp
