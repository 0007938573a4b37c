#pragma once

#include <string>

#include "dsp/report/PlotLayout.h"

namespace emesig::dsp {

// Colour map 0 as the picture sets it (SetInks): dark ink on white.
enum Ink {
  kPaper = 0,
  kAxis = 1,
  kRed = 2,
  kBlue = 3,
  kGreen = 4,
  kBrown = 5,
  kBlack = 6,
  kGrid = 7,
  kPurple = 8,
  kOrange = 9,
};
void SetInks();

// The letters' scale the panels are drawn with, and the smaller one of notes.
inline constexpr double kTextScale = 0.62;
inline constexpr double kNoteScale = 0.85 * kTextScale;

// Text as PLplot draws it literally: escaped for a terminal line by the one
// escaper (common/Printable), then PLplot's own escape character doubled.
std::string PlotText(const std::string& text);

// The spacing of an axis's numbered ticks, 1, 2 or 5 times a power of ten, the
// smallest that puts at most `most` of them on `span`.
double TickStep(double span, int most);

// The tick spacing for an axis over [lo, hi]: TickStep's, or a finer one when
// that would number fewer than two ticks inside the range.
double AxisStep(double lo, double hi, int most);

// Numbered ticks that fit on `length` (page units) with letters `letter` high:
// a number's height and more than its own height apart.
int MostTicks(double length, double letter);

// The current letter height in page heights, and a text's width (its length in
// letters of `scale`, letters about 0.6 of their height wide) in world units
// of the current window.
double LetterHeight();
double TextWidth(const std::string& text, double scale = kTextScale);
double TextHeight(double scale = kTextScale);

// Sets `box` as the viewport with window [x0, x1] x [y0, y1] and draws its grid
// and frame; `xopt` and `yopt` as plbox's, the ticks spaced to fit the box
// (the y ticks `yStep` apart when it is given).
void Axes(PanelBox box, double x0, double x1, double y0, double y1, const char* xopt, const char* yopt,
          double yStep = 0);

// The panel's title over the box's left edge, and its axes' names; the y
// axis's name `yOut` letters left of the box, clear of numbers that long.
inline constexpr double kYNameOut = 5.2;
void PanelTitle(const std::string& title);
void AxisNames(const std::string& x, const std::string& y, double yOut = kYNameOut);

// A framed box with the reason there is nothing to draw.
void EmptyPanel(PanelBox box, const std::string& title, const std::string& why);

}  // namespace emesig::dsp
