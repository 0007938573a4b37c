#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsp/CarrierSearch.h"
#include "dsp/CarrierTracker.h"
#include "dsp/CharacterFramer.h"
#include "dsp/ExpectedText.h"
#include "dsp/StageDetector.h"

namespace emesig::dsp {

class AudioReader;
class Progress;

struct ReceiverSettings {
  CarrierSearchSettings search;
  double bitBias = 2.0;       // per bit, in units of the correlation's noise sigma
  bool adaptBias = true;      // decode a second time with the bias the first pass measured
  std::string expect;         // text sent over and over, when known
};

struct CharacterReport {
  double seconds = 0;         // start of the lead-in in the file
  char character = '?';
  bool parityOk = false;
  std::string bits;           // as sent, bit 0 first, parity last
  double correlation = 0;     // mean code-correlation peak of its bits, in noise sigmas
  double ebN0Db = 0;
};

struct ReceiverResult {
  std::string file;
  double inputRate = 0;
  int channels = 0;
  double seconds = 0;
  CarrierEstimate carrier;
  bool signalFound = false;
  double carrierHz = 0;          // tracked, at time 0 of the file
  double driftHzPerMin = 0;
  TrackingPlan tracking;
  double chipOffsetSeconds = 0;  // start of chip 0 of the decoding grid
  double snrDb2500 = 0, ecN0Db = 0, ebN0Db = 0, correlationGainDb = 0;
  bool levelsKnown = false;
  std::vector<StageSpan> stages;
  std::vector<CharacterReport> characters;
  int incompleteCharacters = 0;
  std::optional<ExpectedTally> expected;
  std::vector<float> correlationTrace;  // best code correlation per chip, for plots
};

// The whole receiver: reads the file, finds the carrier, tracks it, despreads,
// decodes and measures. Throws AudioError for input it cannot read.
ReceiverResult Receive(const std::string& path, const ReceiverSettings& settings, Progress& progress);
// The same on a reader already open (standard input is read once, front to back).
ReceiverResult Receive(AudioReader& reader, const ReceiverSettings& settings, Progress& progress);

}  // namespace emesig::dsp
