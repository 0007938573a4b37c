#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace emesig::dsp {

// Sums of `count` vectors of `period` values, each read circularly shifted, along
// each of `tracks` tracks: on track j, vector k is read Shift(k, j) later. A clock
// error slides the pattern's timing so, by a whole number of samples per segment.
//
// Built as a tree of halves. A node's sum on a track depends only on its vectors'
// shifts relative to its first one, and over a few neighbouring vectors these are
// the same on most tracks: each node keeps one sum per distinct set of relative
// shifts (and which one each track reads), the sum of its halves' sums, the right
// one read by its start's own shift. Every vector is asked for once, every sum is
// exactly what adding the vectors one by one along the track would give, and for
// T tracks over n vectors drifting by at most T samples in all, about
// period * (n + 6 * T * sqrt(n)) additions are made instead of period * n * T.
// Depth first, only the nodes along one path are held.
template <class V>
class SlideSums {
 public:
  using Values = std::vector<V>;
  // The distinct sums of a node, and which one each track reads.
  struct Sums {
    std::vector<Values> values;
    std::vector<uint32_t> index;  // [track]
  };
  using Shift = std::function<long(size_t vector, size_t track)>;
  // Fills base `k`'s own sums: one for every track when it is one vector, a
  // group's own along each track when it spans several.
  using Base = std::function<void(size_t k, Sums& out)>;

  SlideSums(size_t count, size_t period, size_t tracks, Shift shift, Base base);

  // The sums relative to the first vector: track j's sum at t is
  // out.values[out.index[j]][(t + Shift(0, j)) mod period].
  void Evaluate(Sums& out);
  // Sums of two halves made so far, each `period` additions.
  size_t Made() const { return made_; }

 private:
  void Node(size_t first, size_t width, Sums& out);
  Values Take();
  void Give(Sums& sums);

  size_t count_, period_, tracks_;
  Shift shift_;
  Base base_;
  std::vector<Values> spare_;  // vectors of finished nodes, reused
  size_t made_ = 0;
};

extern template class SlideSums<float>;
extern template class SlideSums<std::complex<float>>;

}  // namespace emesig::dsp
