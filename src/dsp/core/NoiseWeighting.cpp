#include "dsp/core/NoiseWeighting.h"

#include <algorithm>

#include "dsp/core/Fft.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// 128 samples: about 67 ms at the receiver's baseband, short against a burst of a
// second and long enough that the median of 128 bins scatters by about 10 %.
constexpr size_t kBlock = 128;
// Noise up to this over the median level is the scatter of the estimate (some nine
// of its sigmas) or a slow change; such blocks keep their full weight.
constexpr double kSteadyRatio = 2.0;
// A burst whose blocks are over 14 times (11.5 dB) noisier than the median is
// blanked outright; a quieter one is weighed. Measured on emesig's recording at
// -15 dB under bursts of 1 s in 10: weighed, +10 dB bursts leave 99 % of the
// characters right (blanked, 92 %), but from about +12 dB on the few chips a
// weighed burst leaves of a code read as sure and wrong (5 % of the characters
// shown wrong), where blanked the code is lost and its character flagged.
constexpr double kBlankRatio = 14.0;

// How much noisier than the run's median a block is: a burst raises both the
// block's power and its spectrum's floor; a clean signal's keying raises the
// floor alone (its power is that of the stages), a neighbour's keyed carrier the
// power alone.
std::vector<double> NoiseRatios(const HeldBaseband& z, size_t blocks) {
  Fft fft(kBlock);
  std::vector<double> noise(blocks), power(blocks), bins(kBlock);
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < kBlock; ++i) fft[i] = z[b * kBlock + i];
    fft.Forward();
    power[b] = 0;
    for (size_t k = 0; k < kBlock; ++k) power[b] += bins[k] = fft.Power(static_cast<long>(k));
    noise[b] = MedianInPlace(std::span<double>(bins));
  }
  const double medianNoise = Median(noise), medianPower = Median(power);
  if (medianNoise <= 0 || medianPower <= 0) return {};
  std::vector<double> ratio(blocks);
  for (size_t b = 0; b < blocks; ++b) ratio[b] = std::min(noise[b] / medianNoise, power[b] / medianPower);
  return ratio;
}

}  // namespace

NoiseWeights WeighByBlockNoise(HeldBaseband& z) {
  NoiseWeights out;
  const size_t blocks = z.size() / kBlock;
  out.blocks = static_cast<int>(blocks);
  if (blocks < 2) return out;
  const std::vector<double> ratio = NoiseRatios(z, blocks);
  if (ratio.empty()) return out;
  // A burst (a run of noisy blocks) is blanked or weighed as a whole, by its
  // blocks' median level: blocks of one burst weighed and blanked by turns, as the
  // scatter of their estimates falls, read a code the burst covers as sure from a
  // few of its chips.
  for (size_t first = 0; first < blocks;) {
    if (ratio[first] <= kSteadyRatio) {
      ++first;
      continue;
    }
    size_t last = first;
    while (last + 1 < blocks && ratio[last + 1] > kSteadyRatio) ++last;
    std::vector<double> run(ratio.begin() + static_cast<long>(first),
                            ratio.begin() + static_cast<long>(last + 1));
    const bool blank = MedianInPlace(std::span<double>(run)) >= kBlankRatio;
    for (size_t b = first; b <= last; ++b) {
      const double weight = blank ? 0.0 : 1.0 / ratio[b];
      ++(blank ? out.blanked : out.weighted);
      // The tail past the last whole block takes the last block's weight.
      const size_t end = b + 1 == blocks ? z.size() : (b + 1) * kBlock;
      for (size_t n = b * kBlock; n < end; ++n) z[n] = HeldSample(Complex(z[n]) * weight);
    }
    first = last + 1;
  }
  return out;
}

}  // namespace emesig::dsp
