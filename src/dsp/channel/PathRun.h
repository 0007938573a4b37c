#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Progress.h"

namespace emesig::dsp {

// A stage ahead of the path that may move samples in time (a path whose length
// changes does): block by block, appending what it makes to `out`.
class PathStage {
 public:
  virtual ~PathStage() = default;
  virtual void Process(const std::vector<double>& in, std::vector<double>& out) = 0;
  // Appends the rest; called once after the last block.
  virtual void Finish(std::vector<double>& out) = 0;
};

// One run of the path over a recording: where it comes from and goes, and the path.
struct PathRunConfig {
  std::string in;    // audio file, or "-" for standard input
  std::string out;   // WAV (or .flac, .aiff, .au by name), or "-" for standard output
  int rate = 12000;  // the output's sample rate, Hz: the usual rate of weak-signal receivers
  PathSettings settings;
  Progress* progress = nullptr;  // told how far the passes over the input are, when given
};

// Called once the input is measured, with the rate the path runs at and the input's
// length in seconds: it may fill in the figures that depend on that length and give
// a stage to run ahead of the path (or none).
using PathPlan =
    std::function<std::unique_ptr<PathStage>(double rate, double seconds, PathSettings& settings)>;

// Reads the input in passes (its signal's power, then the path) and writes the
// output, block by block in constant memory; returns what the path made. Throws
// AudioError for an input or output it cannot use; whatever `plan` throws passes
// through before anything is written.
PathReport RunPath(const PathRunConfig& config, const PathPlan& plan = {});

}  // namespace emesig::dsp
