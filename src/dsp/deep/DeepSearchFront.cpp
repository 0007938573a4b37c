/*
 * Passes blocks to a BasebandFront, first through a BandShifter when the shift is nonzero. Float
 * blocks are widened to double only when shifting. Finish flushes the shifter into the front
 * before draining it.
 */
#include "dsp/deep/DeepSearchFront.h"

namespace emesig::dsp {

DeepSearchFront::DeepSearchFront(double rate, double shiftHz) : front_(rate) {
  if (shiftHz != 0) shifter_ = std::make_unique<BandShifter>(rate, shiftHz);
}

void DeepSearchFront::Push(std::span<const double> block) {
  if (!shifter_) return front_.Push(block);
  shifted_.clear();
  shifter_->Push(block, shifted_);
  front_.Push(std::span<const double>(shifted_));
}

void DeepSearchFront::Push(std::span<const float> block) {
  if (!shifter_) return front_.Push(block);
  widened_.assign(block.begin(), block.end());
  Push(std::span<const double>(widened_));
}

std::vector<Complex> DeepSearchFront::Finish() {
  if (shifter_) {
    shifted_.clear();
    // The shifter's flushed output reaches the front before the front drains, so it is part of the
    // returned baseband.
    shifter_->Flush(shifted_);
    front_.Push(std::span<const double>(shifted_));
  }
  return front_.Finish();
}

}  // namespace emesig::dsp
