#include "dsp/report/PlotPanels.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "dsp/core/ChipCode.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/report/PlotAxes.h"

namespace emesig::dsp {

namespace {

// Room over the spectrum's highest point for the carrier's marker and its
// label, as a part of the plotted range; the label's gap from the marker, as a
// part of the width.
constexpr double kMarkerHeadroom = 0.35, kMarkerGap = 0.025;
// Lags away from both correlation peaks (lag 0 and 7), where only noise and
// the code's sidelobes are: the scale of the lag panel.
constexpr int kFirstFloorLag = 15, kFloorLagsFromEnd = 8;
// Room over the peaks for their names; the y name close to the axis's
// one-digit numbers, away from the spectrum beside.
constexpr double kLagHeadroom = 1.45, kLagNameOut = 2.6;

struct MeanSpectrum {
  std::vector<PLFLT> hz, db;
  double midSeconds = 0;  // the middle of the time the mean is over
};

MeanSpectrum MeanOverTheFile(const ReceiverResult& r, const PlotRequest& q) {
  std::vector<const Spectrogram*> sources;
  for (const Spectrogram& s : q.spectra) sources.push_back(&s);
  if (sources.empty()) sources.push_back(&r.carrier.spectrogram);
  MeanSpectrum m;
  std::vector<std::pair<double, double>> points;
  bool timed = false;
  for (const Spectrogram* s : sources) {
    if (s->rows.empty()) continue;
    if (!timed) {
      m.midSeconds = 0.5 * s->segmentSeconds + 0.5 * static_cast<double>(s->rows.size() - 1) * s->hopSeconds;
      timed = true;
    }
    std::vector<double> mean(static_cast<size_t>(s->columns), 0.0);
    for (const std::vector<float>& row : s->rows)
      for (size_t c = 0; c < mean.size() && c < row.size(); ++c) mean[c] += row[c];
    for (size_t c = 0; c < mean.size(); ++c)
      points.emplace_back(s->firstBinHz + static_cast<double>(c) * s->binHz,
                          Db(mean[c] / static_cast<double>(s->rows.size()), kDisplayDbFloor));
  }
  std::sort(points.begin(), points.end());
  for (const auto& [hz, db] : points) {
    m.hz.push_back(hz);
    m.db.push_back(db);
  }
  return m;
}

void DashedLine(double x0, double y0, double x1, double y1, int ink) {
  PLFLT xs[2] = {x0, x1}, ys[2] = {y0, y1};
  plcol0(ink);
  pllsty(2);
  plline(2, xs, ys);
  pllsty(1);
}

// The carrier's marker over the spectrum at `hz`, its label beside it on the
// side with room, without its first words when neither side has room for them.
void CarrierMarker(const ReceiverResult& r, double hz, double seconds, double y, double x0, double x1) {
  plcol0(kGreen);
  PLFLT cx[1] = {hz}, cy[1] = {y};
  plpoin(1, cx, cy, 31);
  char figures[64];
  std::snprintf(figures, sizeof figures, "%.2f Hz at %.0f s", hz, seconds);
  const std::string full = std::string(r.signalFound ? "carrier " : "line (no code) ") + figures;
  const double gap = kMarkerGap * (x1 - x0);
  for (const std::string& label : {full, std::string(figures)}) {
    const double width = TextWidth(label);
    if (hz + gap + width < x1) return plptex(hz + gap, y, 1, 0, 0, label.c_str());
    if (hz - gap - width > x0) return plptex(hz - gap, y, 1, 0, 1, label.c_str());
  }
  plptex(x0 + gap, y, 1, 0, 0, figures);
}

}  // namespace

void WideSpectrumPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box) {
  const char* title = "Spectrum, mean over the file";
  const MeanSpectrum m = MeanOverTheFile(r, q);
  if (m.hz.empty()) return EmptyPanel(box, title, "too short a recording for a spectrum");
  const double lo = q.options.search.centreHz - q.options.search.halfWidthHz;
  const double hi = q.options.search.centreHz + q.options.search.halfWidthHz;
  const bool hasThreshold = r.carrier.threshold > 0;
  const double threshold = hasThreshold ? Db(r.carrier.threshold, kDisplayDbFloor) : 0;
  const double highest = std::max({*std::max_element(m.db.begin(), m.db.end()), threshold, 3.0});
  const double bottom = std::min(-2.0, *std::min_element(m.db.begin(), m.db.end()) - 1);
  const double top = highest + kMarkerHeadroom * (highest - bottom) + 1;
  const double x0 = std::min(m.hz.front(), lo), x1 = std::max(m.hz.back(), hi);
  Axes(box, x0, x1, bottom, top, "bcnst", "bcnstv");
  PanelTitle(title);
  AxisNames("Hz", "dB over noise");
  plcol0(kBlue);
  plline(static_cast<PLINT>(m.hz.size()), m.hz.data(), m.db.data());
  for (double edge : {lo, hi}) DashedLine(edge, bottom, edge, top, kAxis);
  if (hasThreshold) {
    DashedLine(x0, threshold, x1, threshold, kRed);
    char key[96];
    std::snprintf(key, sizeof key, "- - detection threshold %.1f dB", threshold);
    plcol0(kRed);
    plschr(0, kNoteScale);
    plmtex("t", 1.2, 1.0, 1.0, key);
    plschr(0, kTextScale);
  }
  if (r.signalFound || r.carrierOnly) {
    // The mean is over the whole file: a drifting line's hump is where the
    // line is in the middle of it, not where it starts.
    const double hz = r.carrierHz + r.driftHzPerMin / 60 * m.midSeconds;
    CarrierMarker(r, hz, m.midSeconds, highest + 0.5 * kMarkerHeadroom * (highest - bottom), x0, x1);
  }
}

void LagCorrelationPanel(const ReceiverResult& r, PanelBox box) {
  const char* title = "Correlation by chip lag";
  if (r.characters.empty() || r.chips.empty()) return EmptyPanel(box, title, "no character decoded");
  const auto& signs = CodeSigns();
  std::vector<double> sum(kCodeLength, 0.0);
  int bits = 0;
  for (const CharacterReport& c : r.characters) {
    int64_t start = c.leadInChip + kLeadInChips;
    for (size_t b = 0; b < c.bits.size(); ++b) {
      const bool one = c.bits[b] == '1';
      if (start >= 0 && start + 2 * kCodeLength <= static_cast<int64_t>(r.chips.size())) {
        for (int lag = 0; lag < kCodeLength; ++lag) {
          std::complex<double> acc = 0;
          for (int j = 0; j < kCodeLength; ++j)
            acc += r.chips[static_cast<size_t>(start + lag + j)] *
                   static_cast<double>(signs[static_cast<size_t>(j)]);
          sum[static_cast<size_t>(lag)] += std::abs(acc);
        }
        ++bits;
      }
      start += kCodeLength + (one ? kOneBitDelayChips : 0);
    }
  }
  if (bits == 0) return EmptyPanel(box, title, "no whole bit in the run");
  double floor = 0;
  for (int lag = kFirstFloorLag; lag < kCodeLength - kFloorLagsFromEnd; ++lag)
    floor += sum[static_cast<size_t>(lag)];
  floor /= kCodeLength - kFloorLagsFromEnd - kFirstFloorLag;
  std::vector<PLFLT> x(kCodeLength), y(kCodeLength);
  for (size_t lag = 0; lag < x.size(); ++lag) {
    x[lag] = static_cast<double>(lag);
    y[lag] = sum[lag] / std::max(floor, kMeasuredDbFloor);
  }
  const double peak = *std::max_element(y.begin(), y.end());
  const double top = std::max(2.0, peak * kLagHeadroom);
  Axes(box, -1, kCodeLength, 0, top, "bcnst", "bcnstv");
  PanelTitle(title);
  char xname[64];
  std::snprintf(xname, sizeof xname, "chips, mean of %d bits", bits);
  AxisNames(xname, "x off-peak", kLagNameOut);
  plcol0(kBlue);
  plline(kCodeLength, x.data(), y.data());
  plpoin(kCodeLength, x.data(), y.data(), 17);
  // Each peak named beside it: the '1' bits' to the right of lag 7, over the
  // floor; the '0' bits' a line over that, clear of the climb to lag 7.
  const double letter = TextHeight();
  plcol0(kBlack);
  plptex(kOneBitDelayChips + 1.2, y[kOneBitDelayChips], 1, 0, 0, "'1' bits");
  plptex(1.2, std::max(y[0], y[kOneBitDelayChips]) + 1.3 * letter, 1, 0, 0, "'0' bits");
}

}  // namespace emesig::dsp
