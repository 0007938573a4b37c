#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Downconverter.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

struct DeepSearchSettings {
  double durationSeconds = 0;  // 0: the whole recording
  // The carrier searched around at the first sample, and the drift around which
  // maxDriftHzPerMin is searched (a receiver tuned off, or what the Moon predicts).
  double centreHz = kSearchCentreHz;
  double driftCentreHzPerMin = 0;
  double halfWidthHz = 200.0;  // carrier offsets searched either side of the centre, at most 400
  double maxDriftHzPerMin = 3.0;
  double clockPpm = 500.0;   // chip clock errors searched either side
  double falseAlarm = 0.01;  // detected when the search's false-alarm chance is at most this
  int threads = 0;           // 0: every core; the result is the same on any number
};

struct DeepSearchResult {
  std::string file;
  double seconds = 0;  // searched
  double inputRate = 0;
  bool detected = false;
  double statistic = 0;  // noise sigmas of the best try's summed power
  // The search's false-alarm chance as a base-10 logarithm: a strong signal over a long
  // file takes it far below what a double holds.
  double falseAlarmLog10 = 0;
  double hypotheses = 0;  // tries the search made, all counted in the probability
  // A recording too short for a single try has no best try: the figures below are
  // measured only with it.
  bool tried = false;
  double offsetHz = 0;  // carrier from 961.5625 Hz (emesig's own) at the start
  double carrierHz = 0;
  double driftHzPerMin = 0;
  double clockPpm = 0;             // chip clock error of the best try
  double patternStartSeconds = 0;  // first start of an R, within one R-O pair
  double coherentSeconds = 0;      // span integrated coherently
  int groups = 0;                  // spans added in power
  bool lineReferenced = false;     // the carrier line was the phase reference
  bool cn0Known = false;
  double cn0DbHz = 0;
  double snrDb2500 = 0;
  double lineDeflection = 0;  // noise sigmas of the carrier line alone
  bool gainKnown = false;
  double correlationGainDb = 0;
  // The noise model's own chance, before the decoys calibrated it on the recording.
  double modelFalseAlarmLog10 = 0;
  int decoys = 0;  // searched exactly as the best try: emesig's framing, other codes
  double decoyStatistic = 0;
  double decoyFalseAlarmLog10 = 0;  // the best decoy's chance over the best try's own tries
  bool patternEnergyKnown = false;
  double patternEn0Db = 0;   // the reversals' energy over N0, all spans summed
  double idealMarginDb = 0;  // dB of E/N0 an ideal coherent detector would need less for the same chance

  double FalseAlarmProbability() const { return std::pow(10.0, falseAlarmLog10); }
};

// Looks for emesig's keying far below where characters decode: R and O repeat
// for ever, so the whole 1070-chip pair is a known pattern. The strongest carrier
// lines are found first (offset and drift); on each, the reversals alone (the line
// taken out) are correlated with the pattern at every timing, coherently over a
// span that a line spread by fading still allows, then added in power over the
// recording for each chip-clock error. Each try's sums are tested against noise and
// against the law they follow at timings off the pattern on this recording; the
// best try is then searched again with decoy patterns (other codes in emesig's
// framing, its pattern backwards), which calibrate the figure against whatever the
// band holds that is not emesig. The chance that something not emesig would do as
// well in any of the tries made is the false-alarm probability.
DeepSearchResult DeepSearch(AudioReader& reader, const DeepSearchSettings& settings, Progress& progress);

// A recording already made into the search's baseband (by DeepSearchFront, centred
// at settings.centreHz, up to settings.durationSeconds): a live input's, kept as
// it was heard. The search is then the same as of the recording itself.
struct DeepBaseband {
  std::string name;
  double inputRate = 0;
  double seconds = 0;  // of audio it was made of
  std::vector<Complex> samples;
};
DeepSearchResult DeepSearch(DeepBaseband baseband, const DeepSearchSettings& settings, Progress& progress);

std::string FormatDeepReport(const DeepSearchResult& result);
// The figures of a search as the members of a report's JSON object, in order, each
// rounded to the digits the report shows.
nlohmann::ordered_json DeepJson(const DeepSearchResult& result);

}  // namespace emesig::dsp
