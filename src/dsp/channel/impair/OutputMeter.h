#pragma once

#include <cstdint>
#include <vector>

namespace emesig::dsp {

// What the recording holds, measured as it is written: its peak-to-average power
// ratio and the share of its samples at or past `clipLevel` (the clipper's level,
// or the file's full scale).
class OutputMeter {
 public:
  explicit OutputMeter(double clipLevel) : clipLevel_(clipLevel) {}
  void Add(const std::vector<double>& samples);
  void Add(double sample);
  double PeakToAverageDb() const;
  double ClippedPercent() const;

 private:
  double clipLevel_;
  double peak_ = 0, sumSquares_ = 0;
  uint64_t count_ = 0, clipped_ = 0;
};

}  // namespace emesig::dsp
