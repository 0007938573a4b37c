#include "dsp/receiver/ClockTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/ExpectedText.h"

namespace emesig::dsp {

namespace {

constexpr int kReach = kBitTimingReach;  // samples either side searched
constexpr int kMinCharacters = 3;
constexpr int64_t kAdjacentSlackChips = 4;  // a slip the decoder may absorb between characters

// Sub-sample timing of one character: where its bits' correlations add up highest.
bool FineTiming(const BitStartCorrelations& grids, int offset, const DecodedCharacter& c, double& shift) {
  const std::vector<int64_t> starts = BitStartChips(c);
  std::vector<double> sum(2 * kReach + 1, 0.0);
  for (int d = -kReach; d <= kReach; ++d) {
    for (int64_t chip : starts) {
      int64_t sample = chip * kBasebandPerChip + offset + d;
      double corr = 0;
      if (!grids.At(sample, corr)) return false;
      sum[static_cast<size_t>(d + kReach)] += corr;
    }
  }
  int top = 1;
  for (int i = 1; i < 2 * kReach; ++i)
    if (sum[static_cast<size_t>(i)] > sum[static_cast<size_t>(top)]) top = i;
  double l = sum[static_cast<size_t>(top - 1)], m = sum[static_cast<size_t>(top)],
         r = sum[static_cast<size_t>(top + 1)];
  double denom = l - 2 * m + r;
  shift = (top - kReach) + (denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0);
  return true;
}

}  // namespace

ClockEstimate EstimateClock(const BitStartCorrelations& grids, int offset,
                            const std::vector<DecodedCharacter>& characters) {
  ClockEstimate est;
  // Chains of characters that follow each other at once: ideal position x (from
  // the chips their bits take) against the measured one y, both in samples.
  double sxx = 0, sxy = 0;
  std::vector<double> xs, ys;
  auto close = [&] {
    if (xs.size() >= 2) {
      double mx = 0, my = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
      }
      mx /= static_cast<double>(xs.size());
      my /= static_cast<double>(xs.size());
      for (size_t i = 0; i < xs.size(); ++i) {
        sxx += (xs[i] - mx) * (xs[i] - mx);
        sxy += (xs[i] - mx) * (ys[i] - my);
      }
      est.characters += static_cast<int>(xs.size());
    }
    xs.clear();
    ys.clear();
  };
  const DecodedCharacter* previous = nullptr;
  double x = 0;
  for (const DecodedCharacter& c : characters) {
    double shift = 0;
    if (!c.complete || !c.parityOk || !FineTiming(grids, offset, c, shift)) {
      close();
      previous = nullptr;
      continue;
    }
    if (previous) {
      int64_t span = CharacterChips(previous->character);
      if (std::llabs(c.leadInChip - previous->leadInChip - span) > kAdjacentSlackChips)
        close();
      else
        x += static_cast<double>(span * kBasebandPerChip);
    }
    if (xs.empty()) x = 0;
    xs.push_back(x);
    ys.push_back(static_cast<double>(c.leadInChip * kBasebandPerChip) + shift);
    previous = &c;
  }
  close();
  if (est.characters < kMinCharacters || sxx <= 0) return est;
  est.ppm = (sxy / sxx - 1) * 1e6;
  est.ok = std::isfinite(est.ppm);
  return est;
}

namespace {

// Baseband samples resampled at a time: the run is never held in double beside itself.
constexpr size_t kRescaleBlock = 1 << 16;

// The two halves of a complex run through one resampler each, block by block.
template <class Sample>
class PairResampler {
 public:
  PairResampler(double inRate, double outRate) : re_(inRate, outRate), im_(inRate, outRate) {}
  void Push(const Sample* z, size_t count, std::vector<Sample>& out, size_t most) {
    inRe_.resize(count);
    inIm_.resize(count);
    for (size_t n = 0; n < count; ++n) {
      inRe_[n] = z[n].real();
      inIm_[n] = z[n].imag();
    }
    re_.Process(inRe_, outRe_);
    im_.Process(inIm_, outIm_);
    Emit(out, most);
  }
  void Flush(std::vector<Sample>& out, size_t most) {
    re_.Flush(outRe_);
    im_.Flush(outIm_);
    Emit(out, most);
  }

 private:
  // The pairs both halves have made, up to `most` samples in all.
  void Emit(std::vector<Sample>& out, size_t most) {
    const size_t pairs = std::min(outRe_.size(), outIm_.size());
    for (size_t i = 0; i < pairs && out.size() < most; ++i)
      out.push_back(Sample(Complex(outRe_[i], outIm_[i])));
    outRe_.erase(outRe_.begin(), outRe_.begin() + static_cast<long>(pairs));
    outIm_.erase(outIm_.begin(), outIm_.begin() + static_cast<long>(pairs));
  }
  Resampler re_, im_;
  std::vector<double> inRe_, inIm_, outRe_, outIm_;
};

template <class Sample>
std::vector<Sample> RescaleRun(const std::vector<Sample>& z, double ppm) {
  const double step = 1 + ppm * 1e-6;
  const size_t count = z.empty() ? 0 : static_cast<size_t>(static_cast<double>(z.size() - 1) / step) + 1;
  // Band-limited, so the noise stays white to the band's edge: the levels are read
  // off its floor well away from the carrier.
  PairResampler<Sample> resampler(kBasebandRate * step, kBasebandRate);
  std::vector<Sample> out;
  out.reserve(count);
  for (size_t begin = 0; begin < z.size(); begin += kRescaleBlock)
    resampler.Push(z.data() + begin, std::min(kRescaleBlock, z.size() - begin), out, count);
  resampler.Flush(out, count);
  // A resampler that made fewer samples than the run spans holds its last one.
  const Sample last = out.empty() ? Sample{} : out.back();
  out.resize(count, last);
  return out;
}

// RescaleRun's samples written over the run itself: a sample is written only over
// input the resampler has read, and those made sooner (a slower clock makes more
// samples than it reads) wait until it has.
void RescaleRunInPlace(HeldBaseband& z, double ppm) {
  const double step = 1 + ppm * 1e-6;
  const size_t size = z.size();
  const size_t count = size == 0 ? 0 : static_cast<size_t>(static_cast<double>(size - 1) / step) + 1;
  PairResampler<HeldSample> resampler(kBasebandRate * step, kBasebandRate);
  HeldBaseband made;  // made, not yet written
  size_t written = 0;
  auto write = [&](size_t readTo) {
    const size_t k = std::min(made.size(), readTo - std::min(readTo, written));
    std::copy_n(made.begin(), k, z.begin() + static_cast<long>(written));
    made.erase(made.begin(), made.begin() + static_cast<long>(k));
    written += k;
  };
  for (size_t begin = 0; begin < size; begin += kRescaleBlock) {
    const size_t block = std::min(kRescaleBlock, size - begin);
    resampler.Push(z.data() + begin, block, made, count - written);
    write(begin + block);
  }
  if (count > size) z.resize(count);
  resampler.Flush(made, count - written);
  write(count);
  const HeldSample last = written == 0 ? HeldSample{} : z[written - 1];
  std::fill(z.begin() + static_cast<long>(written), z.begin() + static_cast<long>(count), last);
  z.resize(count);
}

}  // namespace

std::vector<Complex> Rescale(const std::vector<Complex>& z, double ppm) { return RescaleRun(z, ppm); }

HeldBaseband Rescale(const HeldBaseband& z, double ppm) { return RescaleRun(z, ppm); }

void RescaleInPlace(HeldBaseband& z, double ppm) { RescaleRunInPlace(z, ppm); }

}  // namespace emesig::dsp
