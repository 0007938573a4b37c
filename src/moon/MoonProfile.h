#pragma once

#include <vector>

#include "moon/PathFigures.h"

namespace emesig::moon {

// The path's figures through a recording, tabulated once a second from the
// query's instant (time 0: the recording's first sample leaves the transmitter)
// and read between by straight lines: the Doppler's daily swing strays from
// them by under a millihertz across a second, even at 10 GHz.
class MoonProfile {
 public:
  MoonProfile(const PathQuery& query, double seconds);

  double DopplerHz(double t) const { return Read(doppler_, t); }
  double DelayS(double t) const { return Read(delay_, t); }
  double SpreadHz(double t) const { return Read(spread_, t); }
  double Seconds() const { return seconds_; }
  // The lowest elevation at either end over the span.
  double LowestElevationDeg(bool atRx) const { return atRx ? lowestRx_ : lowestTx_; }

 private:
  double Read(const std::vector<double>& table, double t) const;

  double seconds_;
  std::vector<double> doppler_, delay_, spread_;
  double lowestTx_ = 90, lowestRx_ = 90;
};

}  // namespace emesig::moon
