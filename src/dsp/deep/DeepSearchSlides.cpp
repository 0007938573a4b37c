#include "dsp/deep/DeepSearchSlides.h"

#include <cstdint>
#include <utility>

namespace emesig::dsp {

int LeftShare(int slide, size_t left, size_t width) {
  // floor((2 * slide * left + width) / (2 * width)) in integers.
  const int64_t num = 2 * static_cast<int64_t>(slide) * static_cast<int64_t>(left) + static_cast<int64_t>(width);
  const int64_t den = 2 * static_cast<int64_t>(width);
  int64_t q = num / den;
  if (num % den != 0 && num < 0) --q;
  return static_cast<int>(q);
}

template <class V>
SlideSums<V>::SlideSums(size_t count, size_t period, Base base)
    : count_(count), period_(period), base_(std::move(base)) {}

template <class V>
void SlideSums<V>::Evaluate(int lo, int hi, std::vector<Values>& out) {
  out.clear();
  if (count_ == 0 || hi < lo) return;
  Node(0, count_, lo, hi, out);
}

template <class V>
typename SlideSums<V>::Values SlideSums<V>::Take() {
  if (spare_.empty()) return Values(period_);
  Values v = std::move(spare_.back());
  spare_.pop_back();
  return v;
}

template <class V>
void SlideSums<V>::Give(std::vector<Values>& values) {
  for (Values& v : values)
    if (v.size() == period_) spare_.push_back(std::move(v));
  values.clear();
}

template <class V>
void SlideSums<V>::Node(size_t first, size_t width, int lo, int hi, std::vector<Values>& out) {
  if (width == 1) {
    out.resize(static_cast<size_t>(hi - lo + 1));
    for (Values& v : out)
      if (v.size() != period_) v = Take();
    base_(first, lo, hi, out);
    return;
  }
  const size_t left = width / 2;
  // Both shares grow by at most one with the slide, so each child's range is that
  // of the ends of this one's.
  const int leftLo = LeftShare(lo, left, width), leftHi = LeftShare(hi, left, width);
  const int rightLo = lo - leftLo, rightHi = hi - leftHi;
  std::vector<Values> a, b;
  Node(first, left, leftLo, leftHi, a);
  Node(first + left, width - left, rightLo, rightHi, b);
  out.clear();
  const long period = static_cast<long>(period_);
  for (int d = lo; d <= hi; ++d) {
    const int share = LeftShare(d, left, width);
    const Values& l = a[static_cast<size_t>(share - leftLo)];
    const Values& r = b[static_cast<size_t>(d - share - rightLo)];
    Values sum = Take();
    // The right half read `share` later: sum[t] = l[t] + r[t + share], circularly.
    const size_t shift = static_cast<size_t>(((share % period) + period) % period);
    const size_t straight = period_ - shift;
    for (size_t t = 0; t < straight; ++t) sum[t] = l[t] + r[t + shift];
    for (size_t t = straight; t < period_; ++t) sum[t] = l[t] + r[t - straight];
    out.push_back(std::move(sum));
  }
  Give(a);
  Give(b);
}

template class SlideSums<float>;
template class SlideSums<std::complex<float>>;

}  // namespace emesig::dsp
