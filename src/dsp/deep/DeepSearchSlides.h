#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace emesig::dsp {

// Sums of `count` vectors of `period` values (each read circularly), along every
// straight track of shifts through them: for a whole slide d, vector k is read
// shifted by about d * k / count, so the last one by about d. A clock error slides
// the pattern's timing so, at a rate proportional to the error.
//
// Built as a tree of halves: a node's sum at slide d is its left half's at about
// d/2 plus its right half's, at the rest of d, read shifted by the left's share.
// A node holds only the slides its parents ask for, which grow with its width, so
// all the slides of every level together cost about
// period * (count + slides * log2(count)) additions instead of period * count *
// slides, each vector is asked for once, and (depth first) only the nodes along one
// path are held at a time. Each vector's shift is within one sample of the straight
// track (half a sample from rounding the track, at most as much again from the
// halving).
template <class V>
class SlideSums {
 public:
  using Values = std::vector<V>;
  // Fills out[d - lo] with the base vector `index` read for slides lo..hi: the same
  // vector for each when the base is one segment, a group's own sum along the
  // slide when it spans several.
  using Base = std::function<void(size_t index, int lo, int hi, std::vector<Values>& out)>;

  SlideSums(size_t count, size_t period, Base base);

  // out[d - lo] for every slide d in lo..hi.
  void Evaluate(int lo, int hi, std::vector<Values>& out);

 private:
  void Node(size_t first, size_t width, int lo, int hi, std::vector<Values>& out);
  Values Take();
  void Give(std::vector<Values>& values);

  size_t count_, period_;
  Base base_;
  std::vector<Values> spare_;  // vectors of finished nodes, reused
};

// The left half's share of slide d over a node of `width` bases, its left `left`:
// d * left / width to the nearest whole, halves upward, the same on every host.
int LeftShare(int slide, size_t left, size_t width);

extern template class SlideSums<float>;
extern template class SlideSums<std::complex<float>>;

}  // namespace emesig::dsp
