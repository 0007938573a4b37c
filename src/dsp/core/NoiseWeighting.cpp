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
// A block ten times (10 dB) noisier than the median has a tenth of the weight of a
// quiet one: it is blanked outright, which costs at most a tenth of its signal.
constexpr double kBlankRatio = 10.0;

}  // namespace

NoiseWeights WeighByBlockNoise(HeldBaseband& z) {
  NoiseWeights out;
  const size_t blocks = z.size() / kBlock;
  out.blocks = static_cast<int>(blocks);
  if (blocks < 2) return out;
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
  if (medianNoise <= 0 || medianPower <= 0) return out;
  // The tail past the last whole block takes the last block's weight.
  for (size_t b = 0; b < blocks; ++b) {
    // A burst raises both the block's power and its spectrum's floor; a clean
    // signal's keying raises the floor alone (its power is that of the stages), a
    // neighbour's keyed carrier the power alone.
    const double ratio = std::min(noise[b] / medianNoise, power[b] / medianPower);
    if (ratio <= kSteadyRatio) continue;
    const double weight = ratio >= kBlankRatio ? 0.0 : 1.0 / ratio;
    ++(weight == 0 ? out.blanked : out.weighted);
    const size_t end = b + 1 == blocks ? z.size() : (b + 1) * kBlock;
    for (size_t n = b * kBlock; n < end; ++n) z[n] = HeldSample(Complex(z[n]) * weight);
  }
  return out;
}

}  // namespace emesig::dsp
