#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace emesig::dsp {

// Takes out clicks (power-line sparks, ignition) at the input rate, before the
// front end's filters smear each one over a whole block. It tracks the input's
// level robustly (the median of short blocks' median magnitudes, which clicks
// cannot move), and where a sample's magnitude exceeds kThresholdSigmas times that
// level it zeroes the samples from a guard before to a guard after. A loud stretch
// longer than any click is a change of level (a carrier keyed on, the band
// opening), not a click: it is kept and the level follows it at once.
//
// Samples come out in order and unchanged in number, held back only while a
// click may still be growing (at most a guard, or the longest click while one is
// open), so it can sit ahead of a live consumer.
class ImpulseBlanker {
 public:
  explicit ImpulseBlanker(double rate);

  // Appends to `out` every sample already judged.
  void Process(std::span<const double> in, std::vector<double>& out);
  // Judges and appends the samples still held.
  void Flush(std::vector<double>& out);

  int64_t BlankedSamples() const { return blanked_; }

 private:
  void Take(double v);
  void CloseRun();
  void AbandonRun();
  void EndLevelBlock();
  void SetLevel(double medianMagnitude);
  void Emit(int64_t upTo, std::vector<double>& out);

  int64_t guard_, longestRun_;
  size_t levelBlock_;
  std::vector<double> held_;  // samples not yet given out, from heldStart_
  int64_t heldStart_ = 0, next_ = 0;
  std::vector<double> blockMagnitudes_, history_;
  size_t historyNext_ = 0;
  double threshold_;
  bool inRun_ = false;
  int64_t runStart_ = 0, runEnd_ = 0;
  int64_t blanked_ = 0;
};

}  // namespace emesig::dsp
