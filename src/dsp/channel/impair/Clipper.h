#pragma once

#include <cmath>
#include <cstdint>

namespace emesig::dsp {

// A hard clipper at `dbfs` (an overdriven audio stage or the card's input ahead of
// its converter): samples past the level are held at it, and counted.
class Clipper {
 public:
  explicit Clipper(double dbfs) : level_(std::pow(10.0, dbfs / 20)) {}
  double Apply(double x) {
    if (std::abs(x) < level_) return x;
    ++clipped_;
    return std::copysign(level_, x);
  }
  double Level() const { return level_; }
  uint64_t Clipped() const { return clipped_; }

 private:
  double level_;
  uint64_t clipped_ = 0;
};

}  // namespace emesig::dsp
