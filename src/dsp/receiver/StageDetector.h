#pragma once

#include <string>
#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::dsp {

enum class Stage { Silence, Sine, Reversals64, Reversals8, Keying };
const char* StageName(Stage stage);

struct StageSpan {
  Stage stage = Stage::Silence;
  double beginSeconds = 0, endSeconds = 0;
};

struct StageInput {
  const std::vector<Complex>* chips = nullptr;  // carrier line removed, chip grid of the keying
  double chipNoise = 0;                         // complex noise variance per chip
  double keyedSignal = 0;                       // the keying's signal power per chip
  double firstChipSeconds = 0;                  // file time of chip 0's start
  long keyingBeginChip = -1;                    // first decoded lead-in, or -1
  long keyingEndChip = -1;
};

// Splits the run, in order, into silence, sine, 64-cycle and 8-cycle reversals
// (a best ordered segmentation of 16-chip windows, each scored by how well a
// constant, a 16-chip or a 2-chip phase-reversal pattern fits), then the keying
// the decoder found. Stages that are not heard are left out, and so is every stage
// whose evidence does not hold: a pattern whose fit noise alone would reach with
// a chance over 1e-9, a silence that is not clearly below the keying's level.
std::vector<StageSpan> DetectStages(const StageInput& input);

}  // namespace emesig::dsp
