#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/Statistics.h"
#include "dsp/report/LabelSpread.h"
#include "dsp/report/PlotAxes.h"
#include "dsp/report/PlotPanels.h"

namespace emesig::dsp {

namespace {

// The span shown each side of the line, and the width a pixel column stands
// for: a drift of several Hz/min stays inside for an hour, a 0.12 Hz bin's
// line is kept at its height by taking the strongest bin of each hertz.
constexpr double kWaterfallHalfHz = 100.0;
constexpr double kWaterfallBinHz = 1.0;
// The colour scale in dB over noise: from just over the noise (4 dB, where a
// bin stands out of its exponential spread) to the peak, at least 15 dB and at
// most 40 dB so that one strong line does not make the rest black.
constexpr double kScaleLowDb = 4, kScaleLeastTopDb = 15, kScaleMostTopDb = 40;
// A bin with nothing in it, shown as the bottom of the scale.
constexpr double kEmptyBinDb = -10;
constexpr int kBarSteps = 128;
// Stage names sit a few hertz in from the image's left edge, each with a
// leader from its line at the edge.
constexpr double kLeaderHz = 4, kNameInsetHz = 6;

double LineHz(const ReceiverResult& r, const PlotRequest& q, double t) {
  const bool line = r.signalFound || r.carrierOnly;
  return line ? r.carrierHz + r.driftHzPerMin / 60 * t : q.options.search.centreHz;
}

const Spectrogram* WaterfallSource(const ReceiverResult& r, const PlotRequest& q) {
  if (!r.carrier.spectrogram.rows.empty()) return &r.carrier.spectrogram;
  const Spectrogram* nearest = nullptr;
  double best = 1e30;
  for (const Spectrogram& s : q.spectra) {
    if (s.rows.empty()) continue;
    const double off = std::abs(s.firstBinHz + 0.5 * s.columns * s.binHz - q.options.search.centreHz);
    if (off < best) {
      best = off;
      nearest = &s;
    }
  }
  return nearest;
}

// The image's values (dB over noise, columns of kWaterfallBinHz around the
// line, rows in time) clamped to the scale [kScaleLowDb, its top]; the top.
double FillImage(const ReceiverResult& r, const PlotRequest& q, const Spectrogram& sg, PLFLT** image, int nx,
                 long group) {
  const int ny = static_cast<int>(sg.rows.size());
  double peak = 0;
  for (int j = 0; j < ny; ++j) {
    const double t = sg.segmentSeconds / 2 + j * sg.hopSeconds;
    const long centre = std::lround((LineHz(r, q, t) - sg.firstBinHz) / sg.binHz);
    const std::vector<float>& row = sg.rows[static_cast<size_t>(j)];
    for (int i = 0; i < nx; ++i) {
      const long first = centre + (i - nx / 2) * group - group / 2;
      double strongest = 0;
      for (long c = std::max(first, 0L); c < first + group && c < static_cast<long>(row.size()); ++c)
        strongest = std::max(strongest, static_cast<double>(row[static_cast<size_t>(c)]));
      image[i][j] = strongest > 0 ? Db(strongest, kDisplayDbFloor) : kEmptyBinDb;
      peak = std::max(peak, image[i][j]);
    }
  }
  const double top = std::clamp(peak, kScaleLeastTopDb, kScaleMostTopDb);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) image[i][j] = std::clamp(image[i][j], kScaleLowDb, top);
  return top;
}

void ColourMap() {
  // Black through blue, green and yellow to white.
  PLFLT pos[5] = {0, 0.25, 0.5, 0.75, 1}, red[5] = {0, 0, 0.1, 1, 1}, green[5] = {0, 0.2, 0.8, 0.9, 1},
        blue[5] = {0.15, 0.7, 0.3, 0, 1};
  plscmap1n(256);
  plscmap1l(1, 5, pos, red, green, blue, nullptr);
}

// Each stage's start as a dashed line across the image, its name at the left
// edge led from the line, names spread apart so that stages a second apart
// stay readable.
void StageLines(const ReceiverResult& r, double seconds) {
  std::vector<SpreadLabel> names;
  for (const StageSpan& s : r.stages) {
    if (s.beginSeconds > 0) {
      PLFLT xs[2] = {-kWaterfallHalfHz, kWaterfallHalfHz}, ys[2] = {s.beginSeconds, s.beginSeconds};
      plcol0(kPaper);
      pllsty(2);
      plline(2, xs, ys);
      pllsty(1);
    }
    const double h = 1.5 * TextHeight(kNoteScale);
    names.push_back({s.beginSeconds, h});
  }
  const std::vector<double> at = SpreadLabels(names, 0, 0, seconds);
  plschr(0, kNoteScale);
  plcol0(kPaper);
  for (size_t i = 0; i < at.size(); ++i) {
    PLFLT xs[2] = {-kWaterfallHalfHz, -kWaterfallHalfHz + kLeaderHz},
          ys[2] = {r.stages[i].beginSeconds, at[i]};
    plline(2, xs, ys);
    plptex(-kWaterfallHalfHz + kNameInsetHz, at[i], 1, 0, 0, StageName(r.stages[i].stage));
  }
  plschr(0, kTextScale);
}

void ColourBar(PanelBox bar, double low, double top) {
  plvpor(bar.left, bar.right, bar.bottom, bar.top);
  plwind(0, 1, low, top);
  PLFLT** strip = nullptr;
  plAlloc2dGrid(&strip, 2, kBarSteps);
  for (int j = 0; j < kBarSteps; ++j) strip[0][j] = strip[1][j] = low + (top - low) * j / (kBarSteps - 1.0);
  plimagefr(const_cast<const PLFLT* const*>(strip), 2, kBarSteps, 0, 1, low, top, low, top, low, top, nullptr,
            nullptr);
  plFree2dGrid(strip, 2, kBarSteps);
  plcol0(kAxis);
  plbox("bc", 0, 0, "bcmstv", TickStep(top - low, MostTicks(bar.Height(), LetterHeight())), 0);
  plcol0(kBlack);
  plmtex("r", 4.2, 0.5, 0.5, "dB over noise");
}

}  // namespace

void WaterfallPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box, PanelBox bar) {
  const char* title = "Waterfall, following the carrier's drift";
  const Spectrogram* sg = WaterfallSource(r, q);
  if (!sg || sg->rows.empty() || sg->binHz <= 0) return EmptyPanel(box, title, "no spectrogram");
  const long group = std::max(1L, std::lround(kWaterfallBinHz / sg->binHz));
  const double shownHz = static_cast<double>(group) * sg->binHz;
  const int nx = static_cast<int>(std::lround(2 * kWaterfallHalfHz / shownHz)) + 1;
  const int ny = static_cast<int>(sg->rows.size());
  PLFLT** image = nullptr;
  plAlloc2dGrid(&image, nx, ny);
  const double top = FillImage(r, q, *sg, image, nx, group);
  const double seconds = std::max({r.seconds, sg->segmentSeconds / 2 + ny * sg->hopSeconds, 1.0});
  const double y0 = sg->segmentSeconds / 2, y1 = y0 + (ny - 1) * sg->hopSeconds;
  // Time runs downward, as in the waterfalls an EME station watches.
  Axes(box, -kWaterfallHalfHz, kWaterfallHalfHz, seconds, 0, "bcnst", "bcnstv");
  ColourMap();
  plimagefr(const_cast<const PLFLT* const*>(image), nx, ny, -kWaterfallHalfHz, kWaterfallHalfHz, y0, y1,
            kScaleLowDb, top, kScaleLowDb, top, nullptr, nullptr);
  plFree2dGrid(image, nx, ny);
  plcol0(kAxis);
  plbox("bc", 0, 0, "bc", 0, 0);
  PanelTitle(title);
  AxisNames(r.signalFound || r.carrierOnly ? "Hz from the carrier line" : "Hz from the search centre",
            "seconds");
  StageLines(r, seconds);
  ColourBar(bar, kScaleLowDb, top);
}

}  // namespace emesig::dsp
