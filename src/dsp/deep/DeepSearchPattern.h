#pragma once

#include <vector>

namespace emesig::dsp {

// The keying as it repeats for ever: R then O, 1070 chips. A chip at 0 degrees is
// +1, one at 90 degrees -1; the constant part of the signal (its carrier line) is
// what is left when this sign is taken away, so correlating with it and nothing
// else makes the reversals count and the line not.
class DeepSearchPattern {
 public:
  static constexpr int kSamplesPerChip = 4;

  DeepSearchPattern();
  int Chips() const { return static_cast<int>(chips_.size()); }
  int Samples() const { return Chips() * kSamplesPerChip; }
  // +1 or -1 per chip, the first chip that of R's lead-in.
  const std::vector<double>& ChipSigns() const { return chips_; }
  // The signs held for kSamplesPerChip samples each.
  const std::vector<double>& Reference() const { return reference_; }
  // Start of each character in chips: R at 0, O after it.
  int OStartChip() const { return oStart_; }

 private:
  void Character(char c);
  std::vector<double> chips_, reference_;
  int oStart_ = 0;
};

}  // namespace emesig::dsp
