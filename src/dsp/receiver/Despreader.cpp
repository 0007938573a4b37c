/*
 * Slides the code's signs along a chip run and scores each start position in units of the noise.
 * The coherent path sums sign-weighted real soft chips and divides by sigma times the square root
 * of the code length. The non-coherent path correlates complex chips block by block, adds the
 * blocks' powers, and removes the mean and spread that noise alone would give, taking that spread
 * from NonCoherentScale.
 */
#include "dsp/receiver/Despreader.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/ChipCode.h"

namespace emesig::dsp {

std::vector<double> CorrelateCoherent(const std::vector<double>& soft, double noiseSigma) {
  std::vector<double> out;
  // Returns an empty vector when the run is shorter than one code or the noise sigma is not
  // positive.
  if (soft.size() < static_cast<size_t>(kCodeLength) || noiseSigma <= 0) return out;
  const auto& code = CodeSigns();
  out.resize(soft.size() - kCodeLength + 1);
  const double scale = 1.0 / (noiseSigma * std::sqrt(static_cast<double>(kCodeLength)));
  for (size_t p = 0; p < out.size(); ++p) {
    double sum = 0;
    for (int i = 0; i < kCodeLength; ++i)
      sum += code[static_cast<size_t>(i)] * soft[p + static_cast<size_t>(i)];
    out[p] = sum * scale;
  }
  return out;
}

// Example: blockChips 21 gives three blocks of 21, so 3 × 441 = 1323 and a scale of about 36.4;
// blockChips 10 gives six blocks of 10 and one of 3, so 609 and about 24.7.
double NonCoherentScale(int blockChips) {
  double sumSquares = 0;
  for (int start = 0; start < kCodeLength; start += blockChips) {
    double len = std::min(blockChips, kCodeLength - start);
    sumSquares += len * len;
  }
  return std::sqrt(sumSquares);
}

std::vector<double> CorrelateNonCoherent(const std::vector<Complex>& chips, int blockChips,
                                         double chipNoise) {
  std::vector<double> out;
  if (chips.size() < static_cast<size_t>(kCodeLength) || chipNoise <= 0 || blockChips < 1) return out;
  const auto& code = CodeSigns();
  // Each chip's noise adds its variance once, however the code is split, because every sign is ±1;
  // so the noise-only energy has mean kCodeLength × chipNoise.
  const double mean = kCodeLength * chipNoise, sigma = chipNoise * NonCoherentScale(blockChips);
  out.resize(chips.size() - kCodeLength + 1);
  for (size_t p = 0; p < out.size(); ++p) {
    double energy = 0;
    for (int start = 0; start < kCodeLength; start += blockChips) {
      Complex block = 0;
      int end = std::min(start + blockChips, kCodeLength);
      for (int i = start; i < end; ++i)
        block += static_cast<double>(code[static_cast<size_t>(i)]) * chips[p + static_cast<size_t>(i)];
      energy += std::norm(block);
    }
    out[p] = (energy - mean) / sigma;
  }
  return out;
}

}  // namespace emesig::dsp
