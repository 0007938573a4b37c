#include "dsp/core/ImpulseBlanker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// A sample of Gaussian noise passes 5.5 sigma with chance erfc(5.5/sqrt 2) = 3.8e-8;
// each such sample blanks two guards and itself (25 samples at 12 kHz, 97 at
// 48 kHz), so pure noise loses under 4e-6 of its samples, well under 1e-4. A
// constant-envelope carrier never passes it: its peaks are 1.41 times its median
// magnitude, the threshold 5.5 / 0.674 = 8.2 times. A click 20 dB over the noise
// starts at 10 sigma and passes it for a good part of its width.
constexpr double kThresholdSigmas = 5.5;
// The median magnitude of Gaussian noise in units of its sigma: the level is read
// as a median and turned into a sigma with it.
constexpr double kGaussianMedianMagnitude = 0.6744897501960817;
// Samples blanked either side of the last that passes the threshold: a click's
// ringing tail below the threshold, and its rise, last about a millisecond.
constexpr double kGuardS = 1e-3;
// Clicks last a few milliseconds; a stretch over the threshold longer than this is
// a new level, not a click, and is kept.
constexpr double kLongestRunS = 20e-3;
// The level is read over blocks of 5 ms, and the median of the last 51 blocks
// (a quarter second) is taken: clicks of a few ms at 20 a second touch at most a
// fifth of the blocks, so they cannot move it, and a real change of level is
// followed within an eighth of a second.
constexpr double kLevelBlockS = 5e-3;
constexpr size_t kHistoryBlocks = 51;
// A level under a few 16-bit steps is silence: its sigma is held there, so digital
// silence and its dither do not make every sound a click.
constexpr double kSilentSigma = 4.0 / 32768;

}  // namespace

ImpulseBlanker::ImpulseBlanker(double rate)
    : guard_(std::max<int64_t>(1, std::llround(kGuardS * rate))),
      longestRun_(std::llround(kLongestRunS * rate)),
      levelBlock_(static_cast<size_t>(std::max<int64_t>(8, std::llround(kLevelBlockS * rate)))),
      // Nothing is blanked until the first block has given a level.
      threshold_(std::numeric_limits<double>::infinity()) {
  blockMagnitudes_.reserve(levelBlock_);
  history_.reserve(kHistoryBlocks);
}

void ImpulseBlanker::Process(std::span<const double> in, std::vector<double>& out) {
  for (double v : in) Take(v);
  Emit(inRun_ ? runStart_ : next_ - guard_, out);
}

void ImpulseBlanker::Flush(std::vector<double>& out) {
  if (inRun_) {
    runEnd_ = std::min(runEnd_, next_ - 1);
    CloseRun();
  }
  Emit(next_, out);
}

void ImpulseBlanker::Take(double v) {
  const int64_t n = next_++;
  held_.push_back(v);
  const double magnitude = std::abs(v);
  blockMagnitudes_.push_back(magnitude);
  if (magnitude > threshold_) {
    if (!inRun_) {
      inRun_ = true;
      runStart_ = std::max(heldStart_, n - guard_);
    }
    runEnd_ = n + guard_;
  }
  if (inRun_ && n >= runEnd_) {
    CloseRun();
  } else if (inRun_ && n - runStart_ >= longestRun_) {
    AbandonRun();
  }
  if (blockMagnitudes_.size() == levelBlock_) EndLevelBlock();
}

void ImpulseBlanker::CloseRun() {
  inRun_ = false;
  auto first = held_.begin() + (runStart_ - heldStart_);
  auto last = held_.begin() + (runEnd_ + 1 - heldStart_);
  std::fill(first, last, 0.0);
  blanked_ += runEnd_ + 1 - runStart_;
}

// The level has risen: it is read again from the last block's worth of samples,
// and the history forgets the quieter past so the new level holds at once.
void ImpulseBlanker::AbandonRun() {
  inRun_ = false;
  const size_t count = std::min(levelBlock_, held_.size());
  std::vector<double> recent(count);
  std::transform(held_.end() - static_cast<std::ptrdiff_t>(count), held_.end(), recent.begin(),
                 [](double v) { return std::abs(v); });
  history_.clear();
  historyNext_ = 0;
  SetLevel(MedianInPlace(std::span<double>(recent)));
}

void ImpulseBlanker::EndLevelBlock() {
  const double blockMedian = MedianInPlace(std::span<double>(blockMagnitudes_));
  blockMagnitudes_.clear();
  SetLevel(blockMedian);
}

void ImpulseBlanker::SetLevel(double medianMagnitude) {
  if (history_.size() < kHistoryBlocks) {
    history_.push_back(medianMagnitude);
  } else {
    history_[historyNext_] = medianMagnitude;
    historyNext_ = (historyNext_ + 1) % kHistoryBlocks;
  }
  std::vector<double> levels = history_;
  const double sigma = MedianInPlace(std::span<double>(levels)) / kGaussianMedianMagnitude;
  threshold_ = kThresholdSigmas * std::max(sigma, kSilentSigma);
}

void ImpulseBlanker::Emit(int64_t upTo, std::vector<double>& out) {
  if (upTo <= heldStart_) return;
  auto end = held_.begin() + (upTo - heldStart_);
  out.insert(out.end(), held_.begin(), end);
  held_.erase(held_.begin(), end);
  heldStart_ = upTo;
}

}  // namespace emesig::dsp
