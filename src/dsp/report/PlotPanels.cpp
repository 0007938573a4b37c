#include "dsp/report/PlotPanels.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "dsp/core/ChipCode.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// Colour map 0 as the picture uses it: dark ink on white, never pale on pale.
enum Ink {
  kPaper = 0,
  kAxis = 1,
  kRed = 2,
  kBlue = 3,
  kGreen = 4,
  kBrown = 5,
  kBlack = 6,
  kGrid = 7,
  kPurple = 8
};
constexpr double kWaterfallHalfHz = 100.0;
constexpr double kWaterfallBinHz = 1.0;
constexpr size_t kMostPoints = 3000;
// Letters two rows deep stay apart up to about this many over the panel's width.
constexpr size_t kMostLabels = 200;
// Frequency is measured from the phase over this span.
constexpr double kFrequencySpanSeconds = 2.0;

void Axes(PanelBox b, double x0, double x1, double y0, double y1, const char* xs, const char* ys) {
  plvpor(b.left, b.right, b.bottom, b.top);
  plwind(x0, x1, y0, y1);
  plcol0(kGrid);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(kAxis);
  plbox(xs, 0, 0, ys, 0, 0);
}

void Labels(const char* x, const char* y, const char* title) {
  plcol0(kBlack);
  pllab(x, y, title);
}

void Empty(PanelBox b, const char* title, const char* why) {
  Axes(b, 0, 1, 0, 1, "bc", "bc");
  Labels("", "", title);
  plcol0(kAxis);
  plptex(0.5, 0.5, 1, 0, 0.5, why);
}

// Label positions along one axis that keep at least `gap` apart, as near their
// marks as the range [lo, hi] allows.
std::vector<double> Spread(std::vector<double> at, double gap, double lo, double hi) {
  for (size_t i = 1; i < at.size(); ++i) at[i] = std::max(at[i], at[i - 1] + gap);
  if (!at.empty() && at.back() > hi) {
    at.back() = hi;
    for (size_t i = at.size() - 1; i-- > 0;) at[i] = std::min(at[i], at[i + 1] - gap);
  }
  for (double& v : at) v = std::max(v, lo);
  return at;
}

double LineHz(const ReceiverResult& r, const PlotRequest& q, double t) {
  bool line = r.signalFound || r.carrierOnly;
  return line ? r.carrierHz + r.driftHzPerMin / 60 * t : q.options.search.centreHz;
}

const Spectrogram* WaterfallSource(const ReceiverResult& r, const PlotRequest& q) {
  if (!r.carrier.spectrogram.rows.empty()) return &r.carrier.spectrogram;
  const Spectrogram* nearest = nullptr;
  double best = 1e30;
  for (const Spectrogram& s : q.spectra) {
    if (s.rows.empty()) continue;
    double mid = s.firstBinHz + 0.5 * s.columns * s.binHz;
    if (std::abs(mid - q.options.search.centreHz) < best) {
      best = std::abs(mid - q.options.search.centreHz);
      nearest = &s;
    }
  }
  return nearest;
}

double ChipSeconds(const ReceiverResult& r, size_t k) {
  return r.chipOffsetSeconds + static_cast<double>(k) * kChipSeconds * r.timeScale;
}

}  // namespace

std::string PlotText(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '#')
      out += "##";
    else if (u < 0x20 || u == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    } else
      out += c;
  }
  return out;
}

void WideSpectrumPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box) {
  std::vector<const Spectrogram*> sources;
  for (const Spectrogram& s : q.spectra) sources.push_back(&s);
  if (sources.empty()) sources.push_back(&r.carrier.spectrogram);
  std::vector<PLFLT> x, y;
  for (const Spectrogram* s : sources) {
    if (s->rows.empty()) continue;
    std::vector<double> mean(static_cast<size_t>(s->columns), 0.0);
    for (const std::vector<float>& row : s->rows)
      for (size_t c = 0; c < mean.size() && c < row.size(); ++c) mean[c] += row[c];
    for (size_t c = 0; c < mean.size(); ++c) {
      x.push_back(s->firstBinHz + static_cast<double>(c) * s->binHz);
      y.push_back(Db(mean[c] / static_cast<double>(s->rows.size()), kDisplayDbFloor));
    }
  }
  const char* title = "Spectrum of the search window, mean over the file";
  if (x.empty()) return Empty(box, title, "too short a recording for a spectrum");
  std::vector<size_t> order(x.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<PLFLT> xs, ys;
  for (size_t i : order) {
    xs.push_back(x[i]);
    ys.push_back(y[i]);
  }
  const double lo = q.options.search.centreHz - q.options.search.halfWidthHz;
  const double hi = q.options.search.centreHz + q.options.search.halfWidthHz;
  const double threshold = r.carrier.threshold > 0 ? Db(r.carrier.threshold, kDisplayDbFloor) : 0;
  const double top = std::max({*std::max_element(ys.begin(), ys.end()), threshold, 3.0}) + 2;
  const double bottom = std::min(-2.0, *std::min_element(ys.begin(), ys.end()) - 1);
  Axes(box, std::min(xs.front(), lo), std::max(xs.back(), hi), bottom, top, "bcnst", "bcnstv");
  Labels("Hz", "dB over noise", title);
  plcol0(kBlue);
  plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
  plcol0(kRed);
  pllsty(2);
  PLFLT tx[2] = {xs.front(), xs.back()}, ty[2] = {threshold, threshold};
  if (r.carrier.threshold > 0) {
    plline(2, tx, ty);
    plptex(xs.back(), threshold, 1, 0, 1.02, "detection threshold (a line's mean along its drift)");
  }
  plcol0(kAxis);
  for (double edge : {lo, hi}) {
    PLFLT ex[2] = {edge, edge}, ey[2] = {bottom, top};
    plline(2, ex, ey);
  }
  pllsty(1);
  if (r.signalFound || r.carrierOnly) {
    plcol0(kGreen);
    PLFLT cx[1] = {r.carrierHz}, cy[1] = {top - 1};
    plpoin(1, cx, cy, 31);  // a triangle over the carrier at 0 s
    char label[64];
    std::snprintf(label, sizeof label, "%s %.2f Hz", r.signalFound ? "carrier" : "line (no code)",
                  r.carrierHz);
    plptex(r.carrierHz, top - 1, 1, 0, -0.1, label);
  }
}

void WaterfallPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box) {
  const char* title = "Waterfall, following the carrier's drift";
  const Spectrogram* sg = WaterfallSource(r, q);
  if (!sg || sg->rows.empty() || sg->binHz <= 0) return Empty(box, title, "no spectrogram");
  // Bins are joined to about a hertz, finer than the panel shows, each pixel the
  // strongest bin it covers so a narrow line keeps its height.
  const long group = std::max(1L, std::lround(kWaterfallBinHz / sg->binHz));
  const double shownHz = static_cast<double>(group) * sg->binHz;
  const int nx = static_cast<int>(std::lround(2 * kWaterfallHalfHz / shownHz)) + 1;
  const int ny = static_cast<int>(sg->rows.size());
  PLFLT** image = nullptr;
  plAlloc2dGrid(&image, nx, ny);
  double peak = 0;
  for (int j = 0; j < ny; ++j) {
    const double t = sg->segmentSeconds / 2 + j * sg->hopSeconds;
    const long centre = std::lround((LineHz(r, q, t) - sg->firstBinHz) / sg->binHz);
    const std::vector<float>& row = sg->rows[static_cast<size_t>(j)];
    for (int i = 0; i < nx; ++i) {
      long first = centre + (i - nx / 2) * group - group / 2;
      double strongest = 0;
      for (long c = first; c < first + group; ++c)
        if (c >= 0 && c < static_cast<long>(row.size()))
          strongest = std::max(strongest, static_cast<double>(row[static_cast<size_t>(c)]));
      double v = strongest > 0 ? Db(strongest, kDisplayDbFloor) : -10;
      image[i][j] = v;
      peak = std::max(peak, v);
    }
  }
  const double zmin = 4, zmax = std::max(15.0, std::min(peak, 40.0));
  const double seconds = std::max({r.seconds, sg->segmentSeconds / 2 + ny * sg->hopSeconds, 1.0});
  const double y0 = sg->segmentSeconds / 2, y1 = y0 + (ny - 1) * sg->hopSeconds;
  // Time runs downward, as in the waterfalls an EME station watches.
  PanelBox image_box = box;
  image_box.right = box.left + 0.66 * (box.right - box.left);
  Axes(image_box, -kWaterfallHalfHz, kWaterfallHalfHz, seconds, 0, "bcnst", "bcnstv");
  PLFLT pos[5] = {0, 0.25, 0.5, 0.75, 1}, red[5] = {0, 0, 0.1, 1, 1}, green[5] = {0, 0.2, 0.8, 0.9, 1},
        blue[5] = {0.15, 0.7, 0.3, 0, 1};
  plscmap1n(256);
  plscmap1l(1, 5, pos, red, green, blue, nullptr);
  // Colours span zmin..zmax whatever the data hold; values beyond are held at the ends.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) image[i][j] = std::clamp(image[i][j], zmin, zmax);
  plimagefr(const_cast<const PLFLT* const*>(image), nx, ny, -kWaterfallHalfHz, kWaterfallHalfHz, y0, y1, zmin,
            zmax, zmin, zmax, nullptr, nullptr);
  plFree2dGrid(image, nx, ny);
  plcol0(kAxis);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  char xlabel[96];
  std::snprintf(xlabel, sizeof xlabel, "Hz from the %s",
                r.signalFound || r.carrierOnly ? "carrier line" : "search centre");
  Labels(xlabel, "seconds", title);
  // Stage boundaries across the image, labelled to its right with leaders so
  // that stages a second apart stay readable.
  std::vector<double> marks;
  std::vector<const StageSpan*> spans;
  for (const StageSpan& s : r.stages) {
    marks.push_back(s.beginSeconds);
    spans.push_back(&s);
  }
  std::vector<double> at = Spread(marks, seconds * 0.035, 0.02 * seconds, seconds);
  plcol0(kPaper);
  pllsty(2);
  for (double m : marks) {
    PLFLT xs[2] = {-kWaterfallHalfHz, kWaterfallHalfHz}, ys[2] = {m, m};
    if (m > 0) plline(2, xs, ys);
  }
  pllsty(1);
  PanelBox labels = box;
  labels.left = image_box.right;
  labels.right = box.left + 0.89 * (box.right - box.left);
  plvpor(labels.left, labels.right, labels.bottom, labels.top);
  plwind(0, 1, seconds, 0);
  plschr(0, 0.85 * kTextScale);
  for (size_t i = 0; i < marks.size(); ++i) {
    plcol0(kAxis);
    PLFLT xs[3] = {0, 0.06, 0.12}, ys[3] = {marks[i], marks[i], at[i]};
    plline(3, xs, ys);
    plcol0(kBlack);
    plptex(0.14, at[i], 1, 0, 0, StageName(spans[i]->stage));
  }
  plschr(0, kTextScale);
  // The colour scale.
  PanelBox bar = box;
  bar.left = box.left + 0.91 * (box.right - box.left);
  plvpor(bar.left, bar.right, bar.bottom, bar.top);
  plwind(0, 1, zmin, zmax);
  PLFLT** strip = nullptr;
  plAlloc2dGrid(&strip, 2, 128);
  for (int j = 0; j < 128; ++j) strip[0][j] = strip[1][j] = zmin + (zmax - zmin) * j / 127.0;
  plimagefr(const_cast<const PLFLT* const*>(strip), 2, 128, 0, 1, zmin, zmax, zmin, zmax, zmin, zmax, nullptr,
            nullptr);
  plFree2dGrid(strip, 2, 128);
  plcol0(kAxis);
  plbox("bc", 0, 0, "bcmstv", 0, 0);
  plcol0(kBlack);
  plmtex("t", 1.0, 0.5, 0.5, "dB");
}

void LagCorrelationPanel(const ReceiverResult& r, PanelBox box) {
  const char* title = "Correlation against chip lag";
  if (r.characters.empty() || r.chips.empty()) return Empty(box, title, "no character decoded");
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
  if (bits == 0) return Empty(box, title, "no whole bit in the run");
  // Scaled to the lags away from both peaks, where only noise and the code's sidelobes are.
  double floor = 0;
  int n = 0;
  for (int lag = 15; lag < kCodeLength - 8; ++lag) {
    floor += sum[static_cast<size_t>(lag)];
    ++n;
  }
  floor /= n;
  std::vector<PLFLT> x(kCodeLength), y(kCodeLength);
  for (int lag = 0; lag < kCodeLength; ++lag)
    x[static_cast<size_t>(lag)] = lag,
    y[static_cast<size_t>(lag)] = sum[static_cast<size_t>(lag)] / std::max(floor, 1e-30);
  const double top = std::max(2.0, *std::max_element(y.begin(), y.end()) * 1.15);
  Axes(box, -1, kCodeLength, 0, top, "bcnst", "bcnstv");
  char xlabel[64];
  std::snprintf(xlabel, sizeof xlabel, "chip lag (mean of %d bits)", bits);
  Labels(xlabel, "x the off-peak mean", title);
  plcol0(kBlue);
  plline(kCodeLength, x.data(), y.data());
  plpoin(kCodeLength, x.data(), y.data(), 17);
  plcol0(kBlack);
  plptex(1.0, y[0] - 0.1 * top, 1, 0, 0, "'0' bits");
  plptex(kOneBitDelayChips + 1.0, y[kOneBitDelayChips] + 0.02 * top, 1, 0, 0, "'1' bits, 7 chips on");
}

void CarrierPanels(const ReceiverResult& r, PanelBox box) {
  const double h = (box.top - box.bottom) / 3;
  PanelBox amp{box.left, box.right, box.bottom + 2 * h + 0.012, box.top};
  PanelBox phase{box.left, box.right, box.bottom + h + 0.012, box.bottom + 2 * h - 0.012};
  PanelBox freq{box.left, box.right, box.bottom, box.bottom + h - 0.024};
  if (r.reference.empty()) {
    Empty(amp, "Carrier amplitude", "no carrier tracked");
    Empty(phase, "Carrier phase residual", "no carrier tracked");
    Empty(freq, "Carrier frequency", "no carrier tracked");
    return;
  }
  const size_t group = std::max<size_t>(1, r.reference.size() / kMostPoints);
  std::vector<PLFLT> t, a, p;
  std::vector<std::complex<double>> mean;
  for (size_t k = 0; k + group <= r.reference.size(); k += group) {
    std::complex<double> m = 0;
    for (size_t j = k; j < k + group; ++j) m += r.reference[j];
    mean.push_back(m / static_cast<double>(group));
    t.push_back(ChipSeconds(r, k + group / 2));
  }
  std::vector<double> levels;
  for (const auto& m : mean) levels.push_back(std::abs(m));
  const double median = std::max(Median(levels), 1e-30);
  double unwrapped = 0, last = 0;
  for (size_t i = 0; i < mean.size(); ++i) {
    a.push_back(20 * std::log10(std::max(levels[i] / median, 1e-6)));
    double angle = std::arg(mean[i]);
    if (i > 0) {
      double d = std::remainder(angle - last, 2 * std::numbers::pi);
      unwrapped += d;
    } else
      unwrapped = angle;
    last = angle;
    p.push_back(unwrapped * 180 / std::numbers::pi);
  }
  const double seconds = std::max(r.seconds, t.back());
  // Scales from the keying, where the carrier is tracked best; silence and the
  // stages before it may run off the panel.
  const double from = r.characters.empty() ? 0 : r.characters.front().seconds;
  const double to = r.characters.empty() ? seconds : r.characters.back().endSeconds;
  auto range = [&](const std::vector<PLFLT>& times, const std::vector<PLFLT>& v, double pad) {
    double lo = 1e300, hi = -1e300;
    for (size_t i = 0; i < v.size(); ++i)
      if (times[i] >= from && times[i] <= to) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
      }
    if (lo > hi) {
      lo = -1;
      hi = 1;
    }
    return std::pair<double, double>{lo - pad, hi + pad};
  };
  auto [alo, ahi] = range(t, a, 2);
  Axes(amp, 0, seconds, alo, ahi, "bcst", "bcnstv");
  Labels("", "dB", "Carrier amplitude (dB over its median), phase residual and frequency");
  plcol0(kBlue);
  plline(static_cast<PLINT>(t.size()), t.data(), a.data());
  auto [plo, phi] = range(t, p, 15);
  Axes(phase, 0, seconds, plo, phi, "bcst", "bcnstv");
  Labels("", "degrees", "");
  plmtex("t", 0.6, 0.0, 0.0, "phase residual");
  plcol0(kPurple);
  plline(static_cast<PLINT>(t.size()), t.data(), p.data());
  // Frequency: the tracked line plus the residual phase's slope over a couple of seconds.
  const double step = t.size() > 1 ? t[1] - t[0] : 1;
  const size_t span = std::max<size_t>(1, static_cast<size_t>(kFrequencySpanSeconds / std::max(step, 1e-9)));
  std::vector<PLFLT> ft, f, line;
  for (size_t i = 0; i + span < p.size(); ++i) {
    double mid = 0.5 * (t[i] + t[i + span]);
    double slope = (p[i + span] - p[i]) / 360.0 / (t[i + span] - t[i]);
    ft.push_back(mid);
    line.push_back(r.carrierHz + r.driftHzPerMin / 60 * mid);
    f.push_back(line.back() + slope);
  }
  if (ft.empty()) return Empty(freq, "", "too short to measure");
  auto [flo, fhi] = range(ft, f, 0.3);
  Axes(freq, 0, seconds, flo, fhi, "bcnst", "bc");
  plprec(1, 1);  // a drift of a few tenths of a hertz needs its decimal on the frequency axis
  plbox("", 0, 0, "nstv", 0, 0);
  plprec(0, 0);
  Labels("seconds", "Hz", "");
  plcol0(kGreen);
  plline(static_cast<PLINT>(ft.size()), ft.data(), f.data());
  plcol0(kRed);
  pllsty(2);
  plline(static_cast<PLINT>(ft.size()), ft.data(), line.data());
  pllsty(1);
  plcol0(kBlack);
  plmtex("t", 0.6, 0.0, 0.0, "frequency: the tracked line dashed, with the residual phase's slope solid");
}

void CharacterPanel(const ReceiverResult& r, PanelBox box) {
  const char* title = "Eb/N0 per character (x: parity failed) and the stages";
  const double seconds = std::max(r.seconds, 1.0);
  if (r.characters.empty() && r.stages.empty()) return Empty(box, title, "no character decoded");
  double lo = 0, hi = 10;
  for (const CharacterReport& c : r.characters) {
    lo = std::min(lo, c.ebN0Db);
    hi = std::max(hi, c.ebN0Db);
  }
  const double strip = 0.22 * (hi - lo + 4);
  const double bottom = lo - 2 - strip, top = hi + 0.3 * (hi - lo + 4) + 2;
  Axes(box, 0, seconds, bottom, top, "bcnst", "bcnstv");
  Labels("seconds", "Eb/N0, dB", title);
  // Characters as dots, and their letters in two rows along the top, alternating,
  // so that neighbours never overlap; a run too dense for that is left unlabelled
  // (the report and --labels list every one).
  const double rowA = top - 0.08 * (top - bottom), rowB = top - 0.16 * (top - bottom);
  const bool label = r.characters.size() <= kMostLabels;
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    PLFLT x[1] = {c.seconds}, y[1] = {c.ebN0Db};
    plcol0(c.parityOk ? kBlue : kRed);
    plpoin(1, x, y, c.parityOk ? 17 : 5);
    if (!label) continue;
    plcol0(c.parityOk ? kBlack : kRed);
    bool printable = c.parityOk && c.character > ' ' && c.character < 0x7F;
    char text[2] = {printable ? c.character : '?', 0};
    plptex(c.seconds, i % 2 ? rowB : rowA, 1, 0, 0.5, PlotText(text).c_str());
  }
  if (!label) {
    plcol0(kAxis);
    plmtex("t", -1.5, 0.99, 1.0, "too many characters to name here: the report and --labels list them");
  }
  // The stages as a strip along the bottom, each named, names spread apart.
  const double y0 = bottom + 0.1 * strip, y1 = bottom + 0.45 * strip;
  std::vector<double> mids;
  for (size_t i = 0; i < r.stages.size(); ++i) {
    const StageSpan& s = r.stages[i];
    PLFLT xs[4] = {s.beginSeconds, s.endSeconds, s.endSeconds, s.beginSeconds}, ys[4] = {y0, y0, y1, y1};
    plcol0(i % 2 ? kGreen : kBrown);
    plfill(4, xs, ys);
    mids.push_back(0.5 * (s.beginSeconds + s.endSeconds));
  }
  std::vector<double> at = Spread(mids, seconds * 0.13, 0.05 * seconds, 0.95 * seconds);
  plschr(0, 0.85 * kTextScale);
  for (size_t i = 0; i < at.size(); ++i) {
    plcol0(kAxis);
    PLFLT xs[2] = {mids[i], at[i]}, ys[2] = {y1, bottom + 0.62 * strip};
    plline(2, xs, ys);
    plcol0(kBlack);
    plptex(at[i], bottom + 0.7 * strip, 1, 0, 0.5, StageName(r.stages[i].stage));
  }
  plschr(0, kTextScale);
}

}  // namespace emesig::dsp
