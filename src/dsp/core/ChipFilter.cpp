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
template <class Value>
class PrefixWindow {
 public:
  PrefixWindow(const Value* x, size_t span)
      : x_(x), ring_(std::max<size_t>(span, 1)), last_(ring_.size() - 1) {}
  // The sum of the first k values; k never falls more than `span` - 1 behind the
  // largest asked so far. Reads x only up to x[k - 1].
  Value To(size_t k) {
    for (; made_ <= k; ++made_) {
      if (made_ > 0) sum_ += x_[made_ - 1];
      last_ = last_ + 1 == ring_.size() ? 0 : last_ + 1;
      ring_[last_] = sum_;
    }
    const size_t back = made_ - 1 - k;
    return ring_[last_ >= back ? last_ - back : last_ + ring_.size() - back];
  }

 private:
  const Value* x_;
  std::vector<Value> ring_;
  size_t last_;  // where the sum of the first made_ - 1 values sits
  size_t made_ = 0;
  Value sum_ = 0;
};

// The centred averages of x[0 .. n) into out, which may be x itself: value i is
// written once the sums have read past it.
template <class Value>
void AverageInto(const Value* x, size_t n, int half, Value* out) {
  const long count = static_cast<long>(n);
  // A window spans 2 half + 1 values, so two sums 2 half + 1 apart are read.
  PrefixWindow<Value> prefix(x, std::min(n + 1, 2 * static_cast<size_t>(std::max(half, 0)) + 2));
  for (long i = 0; i < count; ++i) {
    long lo = std::max(0L, i - half), hi = std::min(count, i + half + 1);
    const Value upper = prefix.To(static_cast<size_t>(hi));
    out[i] = (upper - prefix.To(static_cast<size_t>(lo))) / static_cast<double>(hi - lo);
  }
}

}  // namespace

std::vector<Complex> MovingAverage(const std::vector<Complex>& x, int half) {
  std::vector<Complex> out(x.size());
  AverageInto(x.data(), x.size(), half, out.data());
  return out;
}

void MovingAverageInPlace(std::vector<double>& x, int half) {
  AverageInto(x.data(), x.size(), half, x.data());
}

}  // namespace emesig::dsp
