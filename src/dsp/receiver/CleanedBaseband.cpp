#include "dsp/receiver/CleanedBaseband.h"

#include <algorithm>

#include "dsp/core/ChipFilter.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

// A notched line's amplitude moves slowly: it is averaged in blocks this long
// first, the blocks' centred average taken, and that followed linearly between
// block centres.
constexpr size_t kNotchBlock = 32;
// Samples made at a time when chips are integrated: small enough to stay in cache.
constexpr size_t kPassBlock = 4096;

}  // namespace

CleanedBaseband::CleanedBaseband(const HeldBaseband& baseband, double basebandHz, double driftHzPerSec)
    : baseband_(baseband), carrier_(basebandHz, driftHzPerSec, kBasebandRate) {}

void CleanedBaseband::Notch(double basebandHz, double driftHzPerSec, int halfSamples) {
  if (baseband_.empty()) return;
  const LineOscillator line(basebandHz, driftHzPerSec, kBasebandRate);
  const size_t n = baseband_.size(), blocks = (n + kNotchBlock - 1) / kNotchBlock;
  std::vector<Complex> mean(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t begin = b * kNotchBlock, end = std::min(n, begin + kNotchBlock);
    Complex sum = 0;
    for (size_t i = begin; i < end; ++i) sum += Sample(i, notches_.size()) * std::conj(line.At(i));
    mean[b] = sum / static_cast<double>(end - begin);
  }
  notches_.push_back({line, MovingAverage(mean, std::max(1, halfSamples / static_cast<int>(kNotchBlock)))});
}

Complex CleanedBaseband::Sample(size_t n, size_t notches) const {
  Complex v = baseband_[n];  // in double from here on
  v *= std::conj(carrier_.At(n));
  for (size_t k = 0; k < notches; ++k) {
    const std::vector<Complex>& amplitude = notches_[k].amplitude;
    const size_t blocks = amplitude.size();
    const double pos = (static_cast<double>(n) + 0.5) / kNotchBlock - 0.5;
    const size_t b = static_cast<size_t>(std::clamp(pos, 0.0, static_cast<double>(blocks - 1)));
    const size_t next = std::min(b + 1, blocks - 1);
    const double frac = std::clamp(pos - static_cast<double>(b), 0.0, 1.0);
    v -= ((1 - frac) * amplitude[b] + frac * amplitude[next]) * notches_[k].line.At(n);
  }
  return v;
}

void CleanedBaseband::Read(size_t begin, std::span<Complex> out) const {
  for (size_t i = 0; i < out.size(); ++i) out[i] = Sample(begin + i, notches_.size());
}

void CleanedBaseband::WriteAll(HeldBaseband& out) const {
  out.resize(baseband_.size());
  for (size_t n = 0; n < out.size(); ++n) out[n] = HeldSample(Sample(n, notches_.size()));
}

std::vector<std::vector<Complex>> CleanedBaseband::Chips(const std::vector<int>& offsets) const {
  struct Partial {
    Complex sum = 0;
    int filled = 0;
  };
  const size_t n = baseband_.size();
  std::vector<std::vector<Complex>> chips(offsets.size());
  std::vector<Partial> partial(offsets.size());
  for (size_t j = 0; j < offsets.size(); ++j)
    if (offsets[j] >= 0 && static_cast<size_t>(offsets[j]) <= n)
      chips[j].reserve((n - static_cast<size_t>(offsets[j])) / kBasebandPerChip);
  std::vector<Complex> block(kPassBlock);
  for (size_t begin = 0; begin < n; begin += kPassBlock) {
    const size_t count = std::min(kPassBlock, n - begin);
    Read(begin, std::span<Complex>(block.data(), count));
    for (size_t j = 0; j < offsets.size(); ++j) {
      if (offsets[j] < 0) continue;
      Partial& p = partial[j];
      for (size_t i = std::max(begin, static_cast<size_t>(offsets[j])); i < begin + count; ++i) {
        p.sum += block[i - begin];
        if (++p.filled == kBasebandPerChip) {
          chips[j].push_back(p.sum);
          p = Partial{};
        }
      }
    }
  }
  return chips;
}

}  // namespace emesig::dsp
