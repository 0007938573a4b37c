#include "dsp/deep/DeepSearchSlides.h"

#include <map>
#include <tuple>
#include <utility>

namespace emesig::dsp {

namespace {

// Values added at a time: a fixed count, each group read whole before it is
// written, which the compiler turns into vector adds.
constexpr size_t kLanes = 8;

// out[t] = a[t] + b[t] for t below n.
template <class V>
void AddInto(V* out, const V* a, const V* b, size_t n) {
  size_t t = 0;
  for (; t + kLanes <= n; t += kLanes) {
    V group[kLanes];
    for (size_t k = 0; k < kLanes; ++k) group[k] = a[t + k] + b[t + k];
    for (size_t k = 0; k < kLanes; ++k) out[t + k] = group[k];
  }
  for (; t < n; ++t) out[t] = a[t] + b[t];
}

}  // namespace

template <class V>
SlideSums<V>::SlideSums(size_t count, size_t period, size_t tracks, Shift shift, Base base)
    : count_(count), period_(period), tracks_(tracks), shift_(std::move(shift)), base_(std::move(base)) {}

template <class V>
void SlideSums<V>::Evaluate(Sums& out) {
  out.values.clear();
  out.index.clear();
  if (count_ == 0 || tracks_ == 0) return;
  Node(0, count_, out);
}

template <class V>
typename SlideSums<V>::Values SlideSums<V>::Take() {
  if (spare_.empty()) return Values(period_);
  Values v = std::move(spare_.back());
  spare_.pop_back();
  return v;
}

template <class V>
void SlideSums<V>::Give(Sums& sums) {
  for (Values& v : sums.values)
    if (v.size() == period_) spare_.push_back(std::move(v));
  sums.values.clear();
}

template <class V>
void SlideSums<V>::Node(size_t first, size_t width, Sums& out) {
  if (width == 1) {
    base_(first, out);
    return;
  }
  const size_t left = width / 2;
  Sums a, b;
  Node(first, left, a);
  Node(first + left, width - left, b);
  // Each track reads the left half's sum, and the right half's read by where the
  // right half starts relative to this node's start: one sum per distinct triple.
  std::map<std::tuple<uint32_t, uint32_t, long>, uint32_t> made;
  out.values.clear();
  out.index.resize(tracks_);
  const long period = static_cast<long>(period_);
  for (size_t j = 0; j < tracks_; ++j) {
    const long offset = ((shift_(first + left, j) - shift_(first, j)) % period + period) % period;
    const auto key = std::make_tuple(a.index[j], b.index[j], offset);
    const auto found = made.find(key);
    if (found != made.end()) {
      out.index[j] = found->second;
      continue;
    }
    const Values& l = a.values[a.index[j]];
    const Values& r = b.values[b.index[j]];
    Values sum = Take();
    ++made_;
    // sum[t] = l[t] + r[t + offset], circularly.
    const size_t shift = static_cast<size_t>(offset), straight = period_ - shift;
    AddInto(sum.data(), l.data(), r.data() + shift, straight);
    AddInto(sum.data() + straight, l.data() + straight, r.data(), shift);
    out.index[j] = static_cast<uint32_t>(out.values.size());
    made.emplace(key, out.index[j]);
    out.values.push_back(std::move(sum));
  }
  Give(a);
  Give(b);
}

template class SlideSums<float>;
template class SlideSums<std::complex<float>>;

}  // namespace emesig::dsp
