/*
 * Turns a stretch of complex baseband into per-column power in dB over the row's median, then into
 * a text row of shade characters. The samples are windowed once, and each column is a direct DFT
 * evaluated at three points within it.
 */
#include "listen/Waterfall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/core/Window.h"

namespace emesig::listen {

namespace {

constexpr int kPointsPerColumn = 3;
// Each shade covers 3 dB over the median: below 3 dB gives ' ', 27 dB or more gives '@'.
constexpr double kStepDb = 3.0;
constexpr const char* kShades = " .:-=+*#%@";

}  // namespace

std::vector<double> WaterfallRow(const std::vector<dsp::Complex>& z, double centreHz, double halfSpanHz,
                                 int columns) {
  std::vector<double> row(static_cast<size_t>(std::max(columns, 0)), 0.0);
  if (z.empty() || columns <= 0) return row;
  const size_t n = z.size();
  const std::vector<double> window = dsp::HannWindow(n);
  std::vector<dsp::Complex> windowed(n);
  for (size_t i = 0; i < n; ++i) windowed[i] = window[i] * z[i];
  const double width = 2 * halfSpanHz / columns;
  for (int c = 0; c < columns; ++c) {
    double best = 0;
    for (int p = 0; p < kPointsPerColumn; ++p) {
      // Points sit at the centres of a column's thirds: with centre 0, ±60 Hz and 12 columns, the
      // width is 10 Hz and column 0 probes -58.33, -55 and -51.67 Hz.
      double hz = centreHz - halfSpanHz + width * (c + (p + 0.5) / kPointsPerColumn);
      dsp::Complex step = std::polar(1.0, -2 * std::numbers::pi * hz / dsp::kBasebandRate), turn = 1, sum = 0;
      for (size_t i = 0; i < n; ++i) {
        sum += windowed[i] * turn;
        turn *= step;
      }
      best = std::max(best, std::norm(sum));
    }
    row[static_cast<size_t>(c)] = best;
  }
  // The floor keeps the median nonzero, so an all-silent row gives 0 dB throughout instead of
  // dividing by zero.
  const double median = std::max(dsp::Median(row), dsp::kMeasuredDbFloor);
  for (double& v : row) v = 10 * std::log10(std::max(v, dsp::kMeasuredDbFloor) / median);
  return row;
}

std::string ShadeRow(const std::vector<double>& db) {
  const int levels = static_cast<int>(std::char_traits<char>::length(kShades));
  std::string out;
  for (double v : db) out += kShades[std::clamp(static_cast<int>(std::floor(v / kStepDb)), 0, levels - 1)];
  return out;
}

}  // namespace emesig::listen
