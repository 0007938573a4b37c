#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/receiver/CarrierSearch.h"
#include "dsp/receiver/CarrierTracker.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/ExpectedText.h"
#include "dsp/receiver/StageDetector.h"

namespace emesig::dsp {

class AudioReader;
class Progress;

struct ReceiverSettings {
  CarrierSearchSettings search;
  double bitBias = 2.0;    // per bit, in units of the correlation's noise sigma
  bool adaptBias = true;   // decode a second time with the bias the first pass measured
  std::string expect;      // text sent over and over, when known
  bool tryCentre = false;  // also decode on the search's centre when no line is heard
};

struct CharacterReport {
  double seconds = 0;                   // start of the lead-in in the file
  double endSeconds = 0;                // end of its last bit's code
  int64_t leadInChip = 0, endChip = 0;  // the same on the decoding grid
  char character = '?';
  bool parityOk = false;
  bool doubtful = false;   // parity passed, but its weakest bits leave a wrong one likely
  std::string bits;        // as sent, bit 0 first, parity last
  double correlation = 0;  // mean code-correlation peak of its bits, in noise sigmas
  double margin = 0;       // smallest lead of a bit's peak over the other value's, in noise sigmas
  double sureLogOdds = 0;  // against a wrong character that passes parity (Doubtful)
  // Against the other character emesig keys (Doubtful).
  double alphabetLogOdds = 0;
  double ebN0Db = 0;
};

// Shown as decoded; the others are shown flagged, as '?'.
inline bool ShownAsDecoded(const CharacterReport& c) { return c.parityOk && !c.doubtful; }

// What a decoded character says of itself (its times and level are the caller's to fill).
CharacterReport ReportOf(const DecodedCharacter& c);

struct ReceiverResult {
  std::string file;
  double inputRate = 0;
  int channels = 0;
  double seconds = 0;
  CarrierEstimate carrier;   // the line decoded, or the strongest one heard
  bool signalFound = false;  // the code was heard, not merely a line
  bool carrierOnly = false;  // a line, but no code on it
  int linesHeard = 0;
  double codeEvidence = 0, codeThreshold = 0;
  // The highest gate score (the lesser of its peak and its contrast, in sigmas) any
  // character framing reached on any line tried, decoded or not: on noise, the
  // statistic the character gate and so the code evidence are calibrated against.
  double strongestCharacter = 0;
  double carrierHz = 0;  // tracked, at time 0 of the file
  double driftHzPerMin = 0;
  TrackingPlan tracking;
  double chipOffsetSeconds = 0;  // start of chip 0 of the decoding grid
  double clockPpm = 0;           // chips slower (+) than the file's rate says
  double timeScale = 1;          // file seconds per second of the chips' clock
  double snrDb2500 = 0, cn0DbHz = 0, ecN0Db = 0, ebN0Db = 0, correlationGainDb = 0;
  bool levelsKnown = false;
  std::vector<StageSpan> stages;
  std::vector<CharacterReport> characters;
  int incompleteCharacters = 0;
  std::optional<ExpectedTally> expected;
  std::vector<float> correlationTrace;    // best code correlation per chip, for plots
  std::vector<Complex> chips, reference;  // despread chips and the carrier's phase reference, for plots
};

// A character is shown only when its bits' mean correlation reaches this, both in
// noise sigmas and over the correlation's own spread (noise sigmas).
constexpr double kCharacterGate = 1.5;

// The characters on one despread grid, decoded a second time with the bit bias the
// first pass measured when settings.adaptBias asks for it.
std::vector<DecodedCharacter> DecodeCharacters(const Despread& d, const TrackingPlan& plan, double chipNoise,
                                               const ReceiverSettings& settings);

// The receiver as a pipeline: samples go in block by block at any rate (from a
// file or a sound device); Finish runs the stages on the whole run: carrier
// lines, each line tried as the carrier (chip timing, decoding), the one the
// code is heard on kept, then levels, carrier refinement, stages and tally.
class Receiver {
 public:
  Receiver(const ReceiverSettings& settings, double inputRate);
  // The receiver on baseband a front end already made (one that runs on, as the
  // live decoder's does): nothing is pushed, and Finish decodes `baseband` with its
  // first sample at time 0. `inputRate` is the audio's, for the report.
  Receiver(const ReceiverSettings& settings, double inputRate, std::vector<Complex> baseband);
  void Push(std::span<const float> samples) { front_.Push(samples); }
  void Push(std::span<const double> samples) { front_.Push(samples); }
  // Room for a run of `inputFrames` frames, when its length is known.
  void Reserve(int64_t inputFrames) { front_.Reserve(inputFrames); }
  ReceiverResult Finish(Progress& progress);

 private:
  ReceiverSettings settings_;
  HeldBasebandFront front_;
  std::optional<HeldBaseband> held_;  // the baseband given whole, in the front end's place
};

// A whole file (or standard input, read once front to back) through the receiver:
// the search is split into windows of at most kWindowHalfHz (SearchWindows.h), each
// moved to 961.5 Hz and decoded, and the window the code is heard in best wins
// (else the strongest line); frequencies are reported as heard in the file.
// `spectra`, when given, receives every window's spectrogram, for a plot. Throws
// AudioError for input it cannot read or a search that does not fit its band.
ReceiverResult Receive(AudioReader& reader, const ReceiverSettings& settings, Progress& progress,
                       std::vector<Spectrogram>* spectra = nullptr);

}  // namespace emesig::dsp
