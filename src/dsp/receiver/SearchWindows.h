#pragma once

#include <string>

namespace emesig::dsp {

// The widest window the receiver searches in one pass: its baseband holds the
// carrier ±850 Hz around 961.5 Hz, and the code's main lobe needs 120 Hz of that.
inline constexpr double kWindowHalfHz = 400.0;
// The widest search asked for: windows of kWindowHalfHz side by side, each a
// whole decode, so the cost grows with it.
inline constexpr double kMaxSearchHalfHz = 1000.0;

// Empty when centre ± half fits within 0 Hz and the file's Nyquist frequency,
// else what is wrong.
std::string SearchWindowRefusal(double centreHz, double halfWidthHz, double rate);

}  // namespace emesig::dsp
