#include "dsp/deep/DeepSearchPattern.h"

#include <algorithm>

#include "dsp/core/ChipCode.h"

namespace emesig::dsp {

namespace {

// The primitive polynomials of degree 6 other than emesig's x^6 + x^5 + 1, as the
// coefficients of x^0..x^5 (x^0 always set): x^6+x+1, x^6+x^5+x^2+x+1,
// x^6+x^4+x^3+x+1, x^6+x^5+x^4+x+1 and x^6+x^5+x^3+x^2+1. Each gives a 63-chip
// m-sequence, balanced and two-valued in its periodic autocorrelation as emesig's.
constexpr unsigned kOtherPrimitives[] = {0b000011, 0b100111, 0b011011, 0b110011, 0b101101};
// Each other code also at a third and two thirds of its length on: a code's phase
// against the framing changes every chip a bit holds, so each is a decoy of its own,
// and sixteen make their mean a steadier measure than six.
constexpr int kDecoyShifts[] = {0, 21, 42};

}  // namespace

ChipCodeChips MSequence(unsigned taps) {
  // s[n + 6] = sum over i of c_i s[n + i] (mod 2), started at six ones.
  ChipCodeChips chips{};
  unsigned state = 0x3F;  // bit i holds s[n + i]
  for (auto& chip : chips) {
    chip = static_cast<uint8_t>(state & 1u);
    unsigned next = static_cast<unsigned>(__builtin_popcount(state & taps)) & 1u;
    state = (state >> 1) | (next << 5);
  }
  return chips;
}

DeepSearchPattern::DeepSearchPattern() : DeepSearchPattern(CodeChips(), false) {}

DeepSearchPattern::DeepSearchPattern(const ChipCodeChips& code, bool reversed) {
  Character('R', code);
  oStart_ = Chips();
  Character('O', code);
  if (reversed) std::reverse(chips_.begin(), chips_.end());
  for (double sign : chips_)
    for (int i = 0; i < kSamplesPerChip; ++i) reference_.push_back(sign);
}

void DeepSearchPattern::Character(char c, const ChipCodeChips& code) {
  auto zeros = [this](int count) { chips_.insert(chips_.end(), count, 1.0); };
  auto bit = [&](int value) {
    if (value) zeros(kOneBitDelayChips);
    for (uint8_t chip : code) chips_.push_back(chip ? -1.0 : 1.0);
  };
  zeros(kLeadInChips);
  int ones = 0;
  for (int k = 0; k < kDataBits; ++k) {
    int value = (c >> k) & 1;
    ones += value;
    bit(value);
  }
  bit(ones % 2 == 0 ? 1 : 0);
}

void DeepSearchPattern::Orthogonalise(const DeepSearchPattern& other) {
  double shared = 0, own = 0;
  for (size_t i = 0; i < reference_.size() && i < other.reference_.size(); ++i) {
    shared += reference_[i] * other.reference_[i];
    own += other.reference_[i] * other.reference_[i];
  }
  if (own <= 0) return;
  for (size_t i = 0; i < reference_.size() && i < other.reference_.size(); ++i)
    reference_[i] -= shared / own * other.reference_[i];
}

std::vector<double> DeepSearchPattern::ChipLagPower() const {
  const size_t n = reference_.size(), chips = chips_.size();
  double own = 0;
  for (double r : reference_) own += r * r;
  std::vector<double> power(chips, 0.0);
  if (!(own > 0)) return power;
  for (size_t lag = 0; lag < chips; ++lag) {
    const size_t shift = lag * static_cast<size_t>(kSamplesPerChip);
    double shared = 0;
    for (size_t i = 0; i < n; ++i) shared += reference_[(i + shift) % n] * reference_[i];
    power[lag] = (shared / own) * (shared / own);
  }
  return power;
}

std::vector<DeepSearchPattern> DecoyPatterns() {
  std::vector<DeepSearchPattern> decoys;
  for (unsigned taps : kOtherPrimitives) {
    const ChipCodeChips code = MSequence(taps);
    for (int shift : kDecoyShifts) {
      ChipCodeChips shifted;
      for (int i = 0; i < kCodeLength; ++i) shifted[i] = code[(i + shift) % kCodeLength];
      decoys.emplace_back(shifted, false);
    }
  }
  decoys.emplace_back(CodeChips(), true);
  const DeepSearchPattern own;
  for (DeepSearchPattern& d : decoys) d.Orthogonalise(own);
  return decoys;
}

}  // namespace emesig::dsp
