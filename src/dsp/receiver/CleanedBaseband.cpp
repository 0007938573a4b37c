#include "dsp/receiver/CleanedBaseband.h"

#include <algorithm>
#include <array>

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
// Samples an oscillator is turned on over from one exactly taken angle: its
// rounding grows by some 1e-16 a sample, far under a float's held sample. A
// whole number of notch blocks.
constexpr size_t kOscillatorRun = 8 * kNotchBlock;

// The notch's line (`turns`, from sample `first` on) at its amplitude taken off `run`:
// the block averages followed linearly between block centres, sample n at
// (n + 0.5) / kNotchBlock - 0.5 blocks, held at the first and last block.
void SubtractNotch(const std::vector<Complex>& amplitude, size_t first, std::span<const Complex> turns,
                   std::span<Complex> run) {
  const size_t blocks = amplitude.size(), half = kNotchBlock / 2;
  for (size_t i = 0; i < run.size(); ++i) {
    const size_t n = first + i;
    if (n < half) {
      run[i] -= amplitude[0] * turns[i];
      continue;
    }
    const size_t b = (n - half) / kNotchBlock;
    if (b + 1 >= blocks) {
      run[i] -= amplitude[blocks - 1] * turns[i];
      continue;
    }
    const double frac = (static_cast<double>((n - half) % kNotchBlock) + 0.5) / kNotchBlock;
    run[i] -= ((1 - frac) * amplitude[b] + frac * amplitude[b + 1]) * turns[i];
  }
}

}  // namespace

CleanedBaseband::CleanedBaseband(const HeldBaseband& baseband, double basebandHz, double driftHzPerSec)
    : baseband_(baseband), carrier_(basebandHz, driftHzPerSec, kBasebandRate) {}

void CleanedBaseband::Notch(double basebandHz, double driftHzPerSec, int halfSamples) {
  if (baseband_.empty()) return;
  const LineOscillator line(basebandHz, driftHzPerSec, kBasebandRate);
  const size_t n = baseband_.size(), blocks = (n + kNotchBlock - 1) / kNotchBlock;
  std::vector<Complex> mean(blocks);
  std::array<Complex, kOscillatorRun> cleaned, oscillator;
  for (size_t begin = 0; begin < n; begin += kOscillatorRun) {
    const size_t count = std::min(n - begin, kOscillatorRun);
    Clean(begin, std::span<Complex>(cleaned.data(), count), notches_.size());
    line.Fill(begin, std::span<Complex>(oscillator.data(), count));
    for (size_t first = 0; first < count; first += kNotchBlock) {
      const size_t last = std::min(count, first + kNotchBlock);
      Complex sum = 0;
      for (size_t i = first; i < last; ++i) sum += cleaned[i] * std::conj(oscillator[i]);
      mean[(begin + first) / kNotchBlock] = sum / static_cast<double>(last - first);
    }
  }
  notches_.push_back({line, MovingAverage(mean, std::max(1, halfSamples / static_cast<int>(kNotchBlock)))});
}

void CleanedBaseband::Clean(size_t begin, std::span<Complex> out, size_t notches) const {
  std::array<Complex, kOscillatorRun> oscillator;
  for (size_t from = 0; from < out.size(); from += kOscillatorRun) {
    const size_t count = std::min(kOscillatorRun, out.size() - from);
    const std::span<Complex> run = out.subspan(from, count), turns(oscillator.data(), count);
    carrier_.Fill(begin + from, turns);
    for (size_t i = 0; i < count; ++i) run[i] = Complex(baseband_[begin + from + i]) * std::conj(turns[i]);
    for (size_t k = 0; k < notches; ++k) {
      notches_[k].line.Fill(begin + from, turns);
      SubtractNotch(notches_[k].amplitude, begin + from, turns, run);
    }
  }
}

void CleanedBaseband::Read(size_t begin, std::span<Complex> out) const { Clean(begin, out, notches_.size()); }

void CleanedBaseband::WriteAll(HeldBaseband& out) const {
  const size_t n = baseband_.size();
  out.resize(n);
  std::vector<Complex> block(kPassBlock);
  for (size_t begin = 0; begin < n; begin += kPassBlock) {
    const size_t count = std::min(kPassBlock, n - begin);
    Read(begin, std::span<Complex>(block.data(), count));  // the block read whole before it is written
    for (size_t i = 0; i < count; ++i) out[begin + i] = HeldSample(block[i]);
  }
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
