#pragma once

#include <string>
#include <string_view>

#include "moon/MoonProfile.h"

namespace emesig::moon {

// How far the receiving station has moved its dial to meet the Doppler: by the
// Doppler at the start, by a given figure, or not at all. The audio carrier is
// then the sent one plus the Doppler less this.
struct DialCorrection {
  bool atStart = false;
  double hz = 0;  // when not atStart
};

// "none", "start" or a figure in Hz; anything else throws MoonInputError.
DialCorrection ParseDialCorrection(std::string_view text);

double CorrectionHz(const DialCorrection& dial, const MoonProfile& profile);

// Lowest and highest audio carrier from time 0 to `untilS`.
struct CarrierSpan {
  double lowHz = 0, highHz = 0;
};
CarrierSpan AudioCarrierSpan(const MoonProfile& profile, double sentHz, double correctionHz, double untilS);

// Where the audio carrier may go: an SSB passband of 300..2700 Hz, less the
// code's main lobe (about 120 Hz either side), which must be heard with it.
inline constexpr double kCarrierLowHz = 420.0;
inline constexpr double kCarrierHighHz = 2580.0;

}  // namespace emesig::moon
