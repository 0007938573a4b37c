/*
 * Keeps running totals of peak, sum of squares, clipped and total counts; both reports are
 * computed from these at any time.
 */
#include "dsp/channel/impair/OutputMeter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Statistics.h"

namespace emesig::dsp {

void OutputMeter::Add(const std::vector<double>& samples) {
  for (double v : samples) Add(v);
}

void OutputMeter::Add(double v) {
  double a = std::abs(v);
  peak_ = std::max(peak_, a);
  sumSquares_ += v * v;
  if (a >= clipLevel_) ++clipped_;
  ++count_;
}

double OutputMeter::PeakToAverageDb() const {
  if (sumSquares_ <= 0) return 0;
  // Peak power over mean power, peak^2 * count / sum of squares: a sine at any level gives 2,
  // about 3 dB.
  return Db(peak_ * peak_ * static_cast<double>(count_) / sumSquares_, kMeasuredDbFloor);
}

double OutputMeter::ClippedPercent() const {
  // An empty meter reports 0.
  return count_ ? 100.0 * static_cast<double>(clipped_) / static_cast<double>(count_) : 0.0;
}

}  // namespace emesig::dsp
