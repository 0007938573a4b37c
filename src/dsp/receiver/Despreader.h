#pragma once

#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

// Correlation against the 63-chip code starting at every chip position, scaled
// so that noise alone gives zero mean and unit variance. Positions where the
// code would run past the end get no value (the vectors are shorter by 62).

// Coherent: soft chips (quadrature against the tracked carrier) with noise sigma.
std::vector<double> CorrelateCoherent(const std::vector<double>& soft, double noiseSigma);

// Noise sigma of the non-coherent correlation, in units of the chip noise: blocks
// of `blockChips` chips (the last one shorter) each add their length squared.
double NonCoherentScale(int blockChips);

// Non-coherent: the code split into blocks of `blockChips`, each block correlated
// coherently and the blocks added in power; `chipNoise` is the complex noise variance per chip.
std::vector<double> CorrelateNonCoherent(const std::vector<Complex>& chips, int blockChips, double chipNoise);

}  // namespace emesig::dsp
