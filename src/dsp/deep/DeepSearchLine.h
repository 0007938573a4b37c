#pragma once

#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

struct DeepLineSettings {
  double halfWidthHz = 200.0;  // offsets searched either side of the nominal carrier
  double maxDriftHzPerMin = 3.0;
  int candidates = 3;  // distinct lines handed on, strongest first
  int threads = 1;     // the lines found are the same on any number
};

// A carrier line: where it starts, how it drifts, how plainly it stands out.
struct DeepLine {
  double offsetHz = 0;  // from the nominal carrier, at the first sample
  double driftHzPerSec = 0;
  double blockSeconds = 0;  // the FFT length that showed it best
  double deflection = 0;    // noise sigmas of its summed power along the track
  double excess = 0;        // the same less what the best of noise would reach
  bool refined = false;     // fitted coherently over the whole recording
  double fit = 0;           // the fitted line's power over the noise of one bin beside it
};

// The lines to search: those searched in full, and fitted lines that only a
// pattern's evidence can tell from noise's.
struct DeepLines {
  std::vector<DeepLine> searched;
  std::vector<DeepLine> weighed;  // strongest fit first, all refined
};

// Finds the strongest lines in complex baseband (at kBasebandRate, 0 Hz the nominal
// carrier): power spectra of blocks summed along straight tracks of drift, for
// blocks of 8 to 64 s (a narrow line) and 2 and 0.5 s (one spread by fading). The
// long blocks' strongest tracks are fitted coherently over the whole recording, so
// later stages can integrate on them for a minute and more. A fit that stands
// plainly out of what noise fits anywhere is searched alone (a second only if it
// does too); otherwise the best track of each block length and width is searched,
// and the strongest fits are handed on to be weighed by their pattern.
DeepLines FindLines(const std::vector<Complex>& baseband, const DeepLineSettings& settings);

}  // namespace emesig::dsp
