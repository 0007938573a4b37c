#pragma once

#include <vector>

#include "moon/MoonProfile.h"

namespace emesig::moon {

// A recording heard over a path whose length changes as the Moon moves: the
// result at time u is the input at u - (delay(u) - delay(0)), read between
// samples by a polynomial. The carrier's own Doppler is applied apart, as a shift
// of the radio frequency; this keeps the keying's timing true to it. Block by
// block, as many samples out as in; the profile must outlive it.
class PathLength {
 public:
  PathLength(double rate, const MoonProfile& profile);
  // Appends what `in` makes; the output lags by the path's change and the reach.
  void Process(const std::vector<double>& in, std::vector<double>& out);
  // Appends the rest; call once after the last block.
  void Finish(std::vector<double>& out);

 private:
  double Position(size_t n) const;
  double Sample(long i) const;
  void Emit(bool all, std::vector<double>& out);
  double rate_;
  const MoonProfile& profile_;
  double start_;
  std::vector<double> window_;  // input from sample `windowStart_` on
  size_t windowStart_ = 0, received_ = 0, emitted_ = 0;
};

// The same over a whole recording in memory.
std::vector<double> FollowPathLength(const std::vector<double>& in, double rate, const MoonProfile& profile);

}  // namespace emesig::moon
