#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsp/channel/TapSet.h"

namespace emesig::dsp {

// What a run of the path made, for its report. A stage that clips fills
// clippedPercent; figures a run did not make stay empty.
struct PathReport {
  std::optional<double> snrDb;    // the signal over the noise in 2500 Hz, as realised
  std::optional<double> cn0DbHz;  // the same as carrier over noise density
  double peakToAverageDb = 0;     // of the output, noise included
  std::optional<double> clippedPercent;
  std::vector<TapFigures> taps;
};

// The report as lines for standard error, each starting "emesig-path: ".
std::string FormatPathReport(const PathReport& report);
// The report as one JSON document.
std::string PathReportJson(const PathReport& report);

}  // namespace emesig::dsp
