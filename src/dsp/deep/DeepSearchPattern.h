#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

using ChipCodeChips = std::array<uint8_t, kCodeLength>;

// The keying as it repeats for ever: R then O, 1070 chips. A chip at 0 degrees is
// +1, one at 90 degrees -1; the constant part of the signal (its carrier line) is
// what is left when this sign is taken away, so correlating with it and nothing
// else makes the reversals count and the line not.
//
// The same framing keyed with another 63-chip code, or the whole pattern played
// backwards, is a decoy: a pattern with every property of emesig's (its length, its
// chip rate, its lead-ins and delays, its balance) but being emesig's.
class DeepSearchPattern {
 public:
  static constexpr int kSamplesPerChip = 4;

  DeepSearchPattern();  // emesig's own
  DeepSearchPattern(const ChipCodeChips& code, bool reversed);
  int Chips() const { return static_cast<int>(chips_.size()); }
  int Samples() const { return Chips() * kSamplesPerChip; }
  // +1 or -1 per chip, the first chip that of R's lead-in.
  const std::vector<double>& ChipSigns() const { return chips_; }
  // The signs held for kSamplesPerChip samples each.
  const std::vector<double>& Reference() const { return reference_; }
  // Start of each character in chips: R at 0, O after it.
  int OStartChip() const { return oStart_; }
  // The reference less its projection on `other`'s (in step): what it shares with
  // `other` there (the framing's lead-ins and delays, a code's chance agreement) no
  // longer counts, so emesig's own keying cannot lift a decoy at its own timing.
  void Orthogonalise(const DeepSearchPattern& other);
  // The power a signal keyed with this pattern leaves at each timing a whole number of
  // chips from its own, as a share of its power there: the reference's periodic
  // autocorrelation at that lag, squared, over its value at none. emesig's repeats
  // its code in every bit, so lags of one or a few bits keep up to a fifth of it.
  std::vector<double> ChipLagPower() const;

 private:
  void Character(char c, const ChipCodeChips& code);
  std::vector<double> chips_, reference_;
  int oStart_ = 0;
};

// The decoys searched beside emesig's pattern: its framing keyed with each other
// 63-chip m-sequence (every other primitive polynomial of degree 6, emesig's own
// code backwards among them) at three phases, and emesig's whole pattern backwards.
std::vector<DeepSearchPattern> DecoyPatterns();

// The 63 chips of the recurrence s[n + 6] = sum of s[n + i] over the bits i set in
// `taps` (mod 2), from six ones: an m-sequence when x^6 + sum of x^i is primitive.
ChipCodeChips MSequence(unsigned taps);

}  // namespace emesig::dsp
