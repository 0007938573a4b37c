#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dsp/core/AudioFile.h"

namespace emesig::listen {

// The samples a live run has heard, kept for searches over all of them. Filled in
// chunks that never change once full, so a snapshot shares them with the capture
// going on rather than copying minutes of audio.
class HeardAudio {
 public:
  explicit HeardAudio(size_t chunkFrames) : chunkFrames_(std::max<size_t>(chunkFrames, 1)) {}
  void Append(std::span<const float> samples);
  int64_t Frames() const { return static_cast<int64_t>(full_.size() * chunkFrames_ + filling_.size()); }
  // What has been heard so far, unchanged by what is appended later: safe to read
  // from another thread.
  std::shared_ptr<const dsp::HeldAudio> Snapshot() const;

 private:
  using Chunk = std::vector<float>;
  size_t chunkFrames_;
  std::vector<std::shared_ptr<const Chunk>> full_;
  Chunk filling_;
};

}  // namespace emesig::listen
