#pragma once

#include <string>
#include <vector>

#include "dsp/core/Downconverter.h"

namespace emesig::listen {

// One waterfall row: the power of a second of baseband at `columns` frequencies
// evenly over ±halfSpanHz around `centreHz` (baseband Hz), each column the
// strongest of three Hann-windowed DFT points within it, in dB over the row's median.
std::vector<double> WaterfallRow(const std::vector<dsp::Complex>& baseband, double centreHz,
                                 double halfSpanHz, int columns);

// The row as characters, one per column, darker to brighter every 3 dB.
std::string ShadeRow(const std::vector<double>& db);

}  // namespace emesig::listen
