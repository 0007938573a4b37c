#include "dsp/core/ChipFilter.h"

#include <algorithm>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

std::vector<Complex> IntegrateChips(const std::vector<Complex>& z, int offset) {
  std::vector<Complex> chips;
  if (offset < 0 || z.size() < static_cast<size_t>(offset)) return chips;
  size_t count = (z.size() - static_cast<size_t>(offset)) / kBasebandPerChip;
  chips.resize(count);
  const Complex* p = z.data() + offset;
  for (size_t k = 0; k < count; ++k, p += kBasebandPerChip) {
    Complex sum = 0;
    for (int i = 0; i < kBasebandPerChip; ++i) sum += p[i];
    chips[k] = sum;
  }
  return chips;
}

namespace {

// The running sums x[0] + ... + x[k - 1] in order, of which only the last `span`
// are kept: a window's average is the difference of two of them.
class PrefixWindow {
 public:
  PrefixWindow(const std::vector<Complex>& x, size_t span) : x_(x), ring_(std::max<size_t>(span, 1)) {}
  // The sum of the first k values; k never falls more than `span` - 1 behind the
  // largest asked so far.
  Complex To(size_t k) {
    for (; made_ <= k; ++made_) {
      if (made_ > 0) sum_ += x_[made_ - 1];
      ring_[made_ % ring_.size()] = sum_;
    }
    return ring_[k % ring_.size()];
  }

 private:
  const std::vector<Complex>& x_;
  std::vector<Complex> ring_;
  size_t made_ = 0;
  Complex sum_ = 0;
};

}  // namespace

std::vector<Complex> MovingAverage(const std::vector<Complex>& x, int half) {
  std::vector<Complex> out(x.size());
  const long n = static_cast<long>(x.size());
  // A window spans 2 half + 1 values, so two sums 2 half + 1 apart are read.
  PrefixWindow prefix(x, std::min(x.size() + 1, 2 * static_cast<size_t>(std::max(half, 0)) + 2));
  for (long i = 0; i < n; ++i) {
    long lo = std::max(0L, i - half), hi = std::min(n, i + half + 1);
    const Complex upper = prefix.To(static_cast<size_t>(hi));
    out[static_cast<size_t>(i)] = (upper - prefix.To(static_cast<size_t>(lo))) / static_cast<double>(hi - lo);
  }
  return out;
}

}  // namespace emesig::dsp
