#pragma once

#include <cstddef>
#include <vector>

#include "dsp/deep/DeepSearchCorrelator.h"

namespace emesig::dsp {

// How segment correlations are added up for one try.
struct AccumulatorSettings {
  int combine = 1;                     // consecutive segments added coherently first
  std::vector<double> residualsHz{0};  // carrier error tried when combining
  double fineClockHalfWidth = 0;       // relative clock error tried either side (0.00005 = 50 ppm)
  double samplesPerSecond = 1;
  // The pattern's own power at each whole-chip lag (DeepSearchPattern::ChipLagPower):
  // its sidelobes, kept out of the law the sums of a chip phase are fitted to. Empty:
  // none known.
  std::vector<double> chipLagPower;
};

// The best try: every timing, every fine clock and every residual frequency.
struct AccumulatorBest {
  double logP = 0;       // ln of the chance one try on noise reaches it
  double sum = 0;        // summed unit-mean power at the best
  double groups = 0;     // powers summed (each exponential on noise)
  size_t timing = 0;     // pattern start, samples into the recording (mod period)
  double fineClock = 0;  // relative
  double residualHz = 0;
  double tries = 0;  // hypotheses this search made
};

// Adds the segments' powers along each hypothesis: a clock error slides the
// timing linearly across the recording, a residual carrier error turns the phase
// of segments added coherently. On noise every added power is exponential with
// unit mean (groups added coherently are scaled by their own median), so the sum
// over groups is Gamma distributed and its tail gives the chance of each try.
// The fine clocks are slides of a tree (SlideSums): one step moves the end of the
// recording by a sample, and all of them together cost little more than one.
// Each segment is asked for once per residual, in order.
AccumulatorBest Accumulate(SegmentRows& rows, const AccumulatorSettings& settings);

}  // namespace emesig::dsp
