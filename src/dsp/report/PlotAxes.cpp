#include "dsp/report/PlotAxes.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/Printable.h"

namespace emesig::dsp {

namespace {

// PLplot's escape character, written twice to stand for itself.
constexpr char kPlotEscape = '#';
// A letter of the sans-serif font is at most about this part of its height
// wide (DejaVu Sans' lower case and digits, as drawn by the cairo devices):
// widths are estimated from it, never measured, so a label's room is ample.
constexpr double kLetterAspect = 0.7;
// Numbers on a y axis: one letter high each, a letter of paper between
// neighbours.
constexpr double kTickPitchLetters = 2.0;
// Numbers along an x axis are up to six letters ("1000.5") with two of space.
constexpr double kXNumberLetters = 8;
// More numbers than this on an axis do not help its reading.
constexpr int kMostNumbers = 12;
// Digits before PLplot would write an axis in scientific notation with a
// separate "(x10^n)": more than any figure here has, so none is.
constexpr int kAxisDigits = 10;

struct Page {
  double widthMm, heightMm;
};

Page PageMm() {
  PLFLT x0, x1, y0, y1;
  plgspa(&x0, &x1, &y0, &y1);
  return {x1 - x0, y1 - y0};
}

double LetterMm(double scale) {
  PLFLT def, ht;
  plgchr(&def, &ht);
  return def * scale;
}

// Letters in UTF-8 text: its bytes less the continuation bytes.
size_t Letters(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Decimals an axis's numbers need at this tick spacing.
int Decimals(double step) {
  if (step >= 1) return 0;
  return static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

}  // namespace

void SetInks() {
  // Paper, then grey axes, red, blue, green, brown, black, pale grid, purple, orange.
  const int inks[10][3] = {{255, 255, 255}, {70, 70, 70}, {190, 20, 20},   {20, 60, 170},  {0, 120, 40},
                           {150, 90, 20},   {0, 0, 0},    {225, 225, 225}, {110, 30, 140}, {230, 120, 0}};
  plscmap0n(10);
  for (int i = 0; i < 10; ++i) plscol0(i, inks[i][0], inks[i][1], inks[i][2]);
}

std::string PlotText(const std::string& text) {
  std::string out;
  for (char c : Printable(text)) {
    if (c == kPlotEscape) out += kPlotEscape;
    out += c;
  }
  return out;
}

double TickStep(double span, int most) {
  span = std::abs(span);
  most = std::max(most, 1);
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double decade = std::pow(10.0, std::floor(std::log10(span / most)));
  for (double m : {1.0, 2.0, 5.0, 10.0, 20.0})
    if (span / (m * decade) <= most + 1e-9) return m * decade;
  return 20 * decade;
}

double AxisStep(double lo, double hi, int most) {
  if (lo > hi) std::swap(lo, hi);
  double step = TickStep(hi - lo, most);
  // Finer by the round steps (5 to 2 to 1 to 0.5) while fewer than two fall inside.
  for (int finer = 0; finer < 6 && std::floor(hi / step) - std::ceil(lo / step) < 1; ++finer) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    step *= mantissa > 4.5 ? 0.4 : 0.5;
  }
  return step;
}

int MostTicks(double length, double letter) {
  if (!(letter > 0)) return 2;
  // A number at each end of the length and one each pitch between.
  return std::clamp(static_cast<int>(length / (kTickPitchLetters * letter)) + 1, 2, kMostNumbers);
}

double LetterHeight() { return LetterMm(kTextScale) / PageMm().heightMm; }

double TextWidth(const std::string& text, double scale) {
  PLFLT vx0, vx1, vy0, vy1, wx0, wx1, wy0, wy1;
  plgvpd(&vx0, &vx1, &vy0, &vy1);
  plgvpw(&wx0, &wx1, &wy0, &wy1);
  const double mm = static_cast<double>(Letters(text)) * kLetterAspect * LetterMm(scale);
  return mm / ((vx1 - vx0) * PageMm().widthMm) * std::abs(wx1 - wx0);
}

double TextHeight(double scale) {
  PLFLT vx0, vx1, vy0, vy1, wx0, wx1, wy0, wy1;
  plgvpd(&vx0, &vx1, &vy0, &vy1);
  plgvpw(&wx0, &wx1, &wy0, &wy1);
  return LetterMm(scale) / ((vy1 - vy0) * PageMm().heightMm) * std::abs(wy1 - wy0);
}

void Axes(PanelBox b, double x0, double x1, double y0, double y1, const char* xopt, const char* yopt,
          double yStep) {
  plvpor(b.left, b.right, b.bottom, b.top);
  plwind(x0, x1, y0, y1);
  const Page page = PageMm();
  const double letter = LetterHeight();
  const double letterWide = letter * page.heightMm / page.widthMm * kLetterAspect;
  const int mostX = std::clamp(static_cast<int>(b.Width() / (kXNumberLetters * letterWide)), 2, kMostNumbers);
  const double xs = AxisStep(x0, x1, mostX);
  const double ys = yStep > 0 ? yStep : AxisStep(y0, y1, MostTicks(b.Height(), letter));
  plsxax(kAxisDigits, 0);
  plsyax(kAxisDigits, 0);
  plcol0(kGrid);
  plbox("g", xs, 0, "g", ys, 0);
  plcol0(kAxis);
  plprec(1, Decimals(xs));
  plbox(xopt, xs, 0, "", 0, 0);
  plprec(1, Decimals(ys));
  plbox("", 0, 0, yopt, ys, 0);
  plprec(0, 0);
}

void PanelTitle(const std::string& title) {
  plcol0(kBlack);
  plmtex("t", 1.0, 0.0, 0.0, PlotText(title).c_str());
}

void AxisNames(const std::string& x, const std::string& y, double yOut) {
  plcol0(kBlack);
  if (!x.empty()) plmtex("b", 3.0, 0.5, 0.5, PlotText(x).c_str());
  if (!y.empty()) plmtex("l", yOut, 0.5, 0.5, PlotText(y).c_str());
}

void EmptyPanel(PanelBox box, const std::string& title, const std::string& why) {
  plvpor(box.left, box.right, box.bottom, box.top);
  plwind(0, 1, 0, 1);
  plcol0(kAxis);
  plbox("bc", 0, 0, "bc", 0, 0);
  PanelTitle(title);
  plcol0(kAxis);
  plptex(0.5, 0.5, 1, 0, 0.5, PlotText(why).c_str());
}

}  // namespace emesig::dsp
