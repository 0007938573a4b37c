/*
 * Reads a dial correction from text, turns it into hertz against a Moon profile, and scans the
 * audio carrier over a run for its lowest and highest values.
 */
#include "moon/DialCorrection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "moon/Locator.h"

namespace emesig::moon {

DialCorrection ParseDialCorrection(std::string_view text) {
  if (text == "none") return {};
  if (text == "start") return {true, 0};
  double hz = 0;
  const char* end = text.data() + text.size();
  // A leading '+' is skipped because from_chars does not accept it.
  const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  auto [ptr, ec] = std::from_chars(begin, end, hz);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(hz) || std::abs(hz) > 1e6)
    throw MoonInputError("dial correction must be none, start or a figure in Hz: '" + std::string(text) +
                         "'");
  return {false, hz};
}

double CorrectionHz(const DialCorrection& dial, const MoonProfile& profile) {
  return dial.atStart ? profile.DopplerHz(0) : dial.hz;
}

CarrierSpan AudioCarrierSpan(const MoonProfile& profile, double sentHz, double correctionHz, double untilS) {
  CarrierSpan span{1e300, -1e300};
  // Steps one second at a time and clamps the last step to untilS, so the end is included: untilS
  // 2.5 checks 0, 1, 2 and 2.5. Zero or negative untilS checks only 0.
  for (double t = 0;; t = std::min(t + 1.0, untilS)) {
    double hz = sentHz + profile.DopplerHz(t) - correctionHz;
    span.lowHz = std::min(span.lowHz, hz);
    span.highHz = std::max(span.highHz, hz);
    if (t >= untilS) break;
  }
  return span;
}

}  // namespace emesig::moon
