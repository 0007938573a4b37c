#pragma once

#include <string>

#include "dsp/Receiver.h"

namespace emesig::dsp {

// The human-readable report.
std::string FormatReport(const ReceiverResult& result);
// The same as one JSON document.
std::string FormatJson(const ReceiverResult& result);
// Only the decoded characters in order, a failed parity as '?', one line.
std::string FormatText(const ReceiverResult& result);

}  // namespace emesig::dsp
