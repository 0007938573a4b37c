#pragma once
// A test signal through the file receiver as emesig-rx decodes it with
// `--expect RO`, and the characters a stretch of the signal holds whole.
#include <span>
#include <string>
#include <vector>

#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"

namespace emesig::test {

struct ExpectedDecode {
  dsp::ReceiverResult result;
  std::string report;  // the text report, for a failure's message
};

inline ExpectedDecode DecodeExpectingRO(const std::vector<double>& x, double rate) {
  dsp::ReceiverSettings settings;
  settings.expect = "RO";
  dsp::Receiver receiver(settings, rate);
  receiver.Push(std::span<const double>(x));
  dsp::Progress quiet(false);
  ExpectedDecode out{receiver.Finish(quiet), {}};
  out.report = dsp::FormatReport(out.result);
  return out;
}

// Characters wholly in the first `samples` of the signal (an R runs 528 chips from
// its lead-in, an O 542).
inline int HeldCharacters(const EmesigSignal& signal, size_t samples) {
  int held = 0;
  const auto& starts = signal.CharacterStarts();
  for (size_t i = 0; i < starts.size(); ++i)
    if (starts[i] + static_cast<size_t>(i % 2 == 0 ? 528 : 542) * dsp::kSourceSamplesPerChip <= samples)
      ++held;
  return held;
}

}  // namespace emesig::test
