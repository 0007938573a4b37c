#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"

namespace emesig::dsp {

// The input resampled to the path's rate, read as often as the path needs it: a
// seekable file is read again from its start, standard input or a pipe is read once
// and kept in an unnamed temporary file (8 bytes a sample) for the later passes.
class InputPasses {
 public:
  InputPasses(AudioReader& reader, double outRate);
  ~InputPasses();
  InputPasses(const InputPasses&) = delete;
  InputPasses& operator=(const InputPasses&) = delete;

  // Replaces `out` with the next block; false at the end of the pass.
  bool Next(std::vector<double>& out);
  // Starts the next pass from the first sample.
  void Rewind();
  // Tells `progress`, block by block, how far the passes are: passCosts holds the
  // work of each pass (in any unit), so that the fraction done is the work done.
  void Follow(Progress* progress, std::vector<double> passCosts);

 private:
  bool NextBlock(std::vector<double>& out);
  bool FromReader(std::vector<double>& out);
  void Tell(size_t samples);
  AudioReader& reader_;
  double outRate_;
  std::unique_ptr<Resampler> resampler_;
  bool flushed_ = false;
  std::FILE* spool_ = nullptr;  // a pipe's samples, after the first pass
  bool replaying_ = false;
  std::vector<double> block_;
  Progress* progress_ = nullptr;
  std::vector<double> passCosts_;
  size_t pass_ = 0;
  double perPass_ = 0;  // samples a pass gives: the header's length, else the first pass's count
  double read_ = 0;     // samples this pass has given so far
};

}  // namespace emesig::dsp
