#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/report/CarrierTrace.h"
#include "dsp/report/PlotAxes.h"
#include "dsp/report/PlotPanels.h"

namespace emesig::dsp {

namespace {

// Room over and under the data on each strip, in its own units.
constexpr double kAmplitudePadDb = 2, kFrequencyPadHz = 0.3;
// The phase strip: the whole circle, ticks at the quarters.
constexpr double kHalfTurn = 180, kQuarterTurn = 90;

// The lowest and highest value while the keying runs, where the carrier is
// tracked best (silence and the stages before it may run off the strip).
std::pair<double, double> KeyedRange(const ReceiverResult& r, const std::vector<double>& times,
                                     const std::vector<double>& values, double pad) {
  const double from = r.characters.empty() ? -1e300 : r.characters.front().seconds;
  const double to = r.characters.empty() ? 1e300 : r.characters.back().endSeconds;
  double lo = 1e300, hi = -1e300;
  for (size_t i = 0; i < values.size(); ++i)
    if (times[i] >= from && times[i] <= to) {
      lo = std::min(lo, values[i]);
      hi = std::max(hi, values[i]);
    }
  if (lo > hi) lo = -1, hi = 1;
  return {lo - pad, hi + pad};
}

void Line(const std::vector<double>& x, const std::vector<double>& y, int ink) {
  plcol0(ink);
  plline(static_cast<PLINT>(x.size()), const_cast<PLFLT*>(x.data()), const_cast<PLFLT*>(y.data()));
}

// The wrapped phase as a line broken where it wraps, so that no jump from
// +180 to -180 is drawn as a stroke across the strip.
void WrappedLine(const std::vector<double>& t, const std::vector<double>& degrees, int ink) {
  size_t start = 0;
  for (size_t i = 1; i <= degrees.size(); ++i) {
    if (i < degrees.size() && std::abs(degrees[i] - degrees[i - 1]) <= kHalfTurn) continue;
    std::vector<double> x(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i));
    std::vector<double> y(degrees.begin() + static_cast<long>(start), degrees.begin() + static_cast<long>(i));
    if (x.size() > 1) Line(x, y, ink);
    start = i;
  }
}

void PhaseStrip(const CarrierTrace& c, PanelBox box, double seconds) {
  // Numbers at the quarters when five fit, else at the half turns.
  const bool quarters = MostTicks(box.Height(), LetterHeight()) >= 5;
  Axes(box, 0, seconds, -kHalfTurn, kHalfTurn, "bcnst", "bcnstv", quarters ? kQuarterTurn : kHalfTurn);
  PanelTitle("Carrier phase residual, wrapped to +-180 degrees");
  AxisNames("seconds", "degrees");
  WrappedLine(c.seconds, c.phase, kPurple);
}

}  // namespace

void CarrierPanels(const ReceiverResult& r, const PlotLayout& layout) {
  const char* titles[3] = {"Carrier amplitude, dB over its median", "Carrier phase residual",
                           "Carrier frequency"};
  const CarrierTrace c = TraceCarrier(r);
  if (c.seconds.empty()) {
    const PanelBox boxes[3] = {layout.amplitude, layout.phase, layout.frequency};
    for (int i = 0; i < 3; ++i) EmptyPanel(boxes[i], titles[i], "no carrier tracked");
    return;
  }
  const double seconds = std::max(r.seconds, c.seconds.back());
  auto [alo, ahi] = KeyedRange(r, c.seconds, c.amplitude, kAmplitudePadDb);
  Axes(layout.amplitude, 0, seconds, alo, ahi, "bcnst", "bcnstv");
  PanelTitle(titles[0]);
  AxisNames("seconds", "dB");
  Line(c.seconds, c.amplitude, kBlue);
  PhaseStrip(c, layout.phase, seconds);
  if (c.slopeSeconds.empty()) return EmptyPanel(layout.frequency, titles[2], "too short to measure");
  auto [flo, fhi] = KeyedRange(r, c.slopeSeconds, c.frequencyHz, kFrequencyPadHz);
  Axes(layout.frequency, 0, seconds, flo, fhi, "bcnst", "bcnstv");
  PanelTitle("Carrier frequency: the tracked line (dashed) and with the residual phase's slope");
  AxisNames("seconds", "Hz");
  Line(c.slopeSeconds, c.frequencyHz, kGreen);
  pllsty(2);
  Line(c.slopeSeconds, c.lineHz, kRed);
  pllsty(1);
}

}  // namespace emesig::dsp
