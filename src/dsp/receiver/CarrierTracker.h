#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

// Takes the searched carrier line (frequency and drift) off the baseband, so what
// remains is the residual phase and the fading.
void RemoveCarrierLine(std::vector<Complex>& baseband, double basebandHz, double driftHzPerSec);

enum class Combining { Coherent, NonCoherent };

struct TrackingPlan {
  Combining combining = Combining::Coherent;
  int referenceHalfChips = 120;   // coherent: half-length of the carrier-phase average
  int blockChips = 63;            // non-coherent: chips combined coherently per block
  bool decidedReference = false;  // coherent: the average taken over the decided chips
};

// Coherent tracking needs the carrier to hold its phase over the reference
// average. A line no wider than the spectrum's resolution is averaged over 2 s;
// a spread one over a time that shrinks with its width; one too wide to follow
// even over three chips is combined non-coherently.
TrackingPlan PlanTracking(double spreadHz, double resolutionHz);

// The residual carrier per chip, tracked by a centred average of the chip
// values (the keyed signal keeps half its power at the carrier's phase).
std::vector<Complex> TrackReference(const std::vector<Complex>& chips, int halfChips);

// The same, with the keying taken off the chips the decoded characters account
// for (`phases`: 0 for a chip sent at 0 degrees, 1 for 90, -1 unknown): each such
// chip turned back by its phase to where the reference sits holds the carrier at
// its whole power, half the noise and none of the code, so the average can be
// short enough to follow a fast fade. Unknown chips count as in TrackReference.
// A chip's own value is left out of its reference, so the decisions that made the
// reference do not lean it towards themselves.
std::vector<Complex> TrackDecidedReference(const std::vector<Complex>& chips,
                                           const std::vector<int8_t>& phases, int halfChips);

// Residual frequency (Hz) and drift (Hz/s) from the unwrapped reference phase,
// weighted by the reference's strength; zero when nothing can be told.
struct ResidualLine {
  double hz = 0, driftHzPerSec = 0;
  bool ok = false;
};
ResidualLine MeasureResidual(const std::vector<Complex>& reference, double chipNoise);

// Soft chips against the reference: the quadrature (chip 1 = +|r|, chip 0 = -|r|;
// the in-phase part holds only noise and is not kept). It is scaled by |r| over the
// larger of |r| and the keyed level sqrt(P/2), P the local signal power, so where the carrier is
// missing (the phase reversals) the soft chips shrink instead of taking the
// full signal in a random direction.
std::vector<double> SoftChips(const std::vector<Complex>& chips, const std::vector<Complex>& reference,
                              int halfChips, double chipNoise);

// Per-chip evidence that a chip is at phase 0, in the correlation's units: the
// log-likelihood of phase 0 against the two other phases the signal holds next to
// one (90 degrees in the keying, 180 in the reversals before it). Linear evidence
// would let an odd run of reversals ending at phase 0 pass for a lead-in.
std::vector<double> PhaseZeroEvidence(const std::vector<Complex>& chips,
                                      const std::vector<Complex>& reference, int halfChips, double chipNoise);

// The keyed signal's amplitude a code starting at each chip meets, averaged over
// its 63 chips: from the chips' power over the noise, itself averaged over at
// least a code either side. It follows the fading (a code in a fade meets what the
// fade leaves of the signal); its scale is the chips' amplitude, for ratios.
std::vector<double> CodeLevel(const std::vector<Complex>& chips, int halfChips, double chipNoise);

}  // namespace emesig::dsp
