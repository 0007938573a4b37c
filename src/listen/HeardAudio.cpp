/*
 * Collects heard samples into chunks of a fixed size. A chunk that is full becomes an immutable
 * shared vector. A snapshot shares those full chunks and copies only the partly filled one, so
 * later appends never change what the snapshot reads.
 */
#include "listen/HeardAudio.h"

#include <algorithm>

namespace emesig::listen {

namespace {

class HeldSnapshot : public dsp::HeldAudio {
 public:
  HeldSnapshot(std::vector<std::shared_ptr<const std::vector<float>>> chunks, std::vector<float> tail,
               size_t chunkFrames)
      : chunks_(std::move(chunks)), tail_(std::move(tail)), chunkFrames_(chunkFrames) {}

  int64_t Frames() const override {
    return static_cast<int64_t>(chunks_.size() * chunkFrames_ + tail_.size());
  }

  // A frame index maps to chunk at / chunkFrames and offset at % chunkFrames, and indices beyond
  // the full chunks read the tail. For example, with chunkFrames 4096, frame 10000 is chunk 2,
  // offset 1808.
  void Copy(int64_t first, std::span<double> out) const override {
    auto at = static_cast<size_t>(first);
    size_t done = 0;
    while (done < out.size()) {
      size_t chunk = at / chunkFrames_, offset = at % chunkFrames_;
      const std::vector<float>& from = chunk < chunks_.size() ? *chunks_[chunk] : tail_;
      size_t n = std::min(out.size() - done, from.size() - std::min(offset, from.size()));
      if (n == 0) {  // asked past the end: silence, never a read out of bounds
        std::fill(out.begin() + static_cast<long>(done), out.end(), 0.0);
        return;
      }
      std::copy_n(from.begin() + static_cast<long>(offset), n, out.begin() + static_cast<long>(done));
      done += n;
      at += n;
    }
  }

 private:
  std::vector<std::shared_ptr<const std::vector<float>>> chunks_;
  std::vector<float> tail_;
  size_t chunkFrames_;
};

}  // namespace

void HeardAudio::Append(std::span<const float> samples) {
  while (!samples.empty()) {
    // n is capped by the room left in the filling chunk, so a block that crosses a boundary is
    // split and each chunk closes at exactly chunkFrames.
    size_t n = std::min(samples.size(), chunkFrames_ - filling_.size());
    if (filling_.empty()) filling_.reserve(chunkFrames_);
    filling_.insert(filling_.end(), samples.begin(), samples.begin() + static_cast<long>(n));
    samples = samples.subspan(n);
    if (filling_.size() == chunkFrames_) {
      full_.push_back(std::make_shared<const Chunk>(std::move(filling_)));
      // A moved-from vector is reset to empty so the next pass reserves afresh.
      filling_ = Chunk();
    }
  }
}

std::shared_ptr<const dsp::HeldAudio> HeardAudio::Snapshot() const {
  return std::make_shared<const HeldSnapshot>(full_, filling_, chunkFrames_);
}

}  // namespace emesig::listen
