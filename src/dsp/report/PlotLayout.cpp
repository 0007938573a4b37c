#include "dsp/report/PlotLayout.h"

#include <vector>

namespace emesig::dsp {

namespace {

// Page edges: the left margin holds a y axis's numbers (up to "1000.5") and its
// name, the right one the colour bar's numbers; top and bottom a little paper.
constexpr double kLeft = 0.085, kRight = 0.97, kPaperEdge = 0.008;
// The spectrum and the lag correlation share a row; the gap holds the lag
// panel's y numbers and name.
constexpr double kSpectrumRight = 0.64, kLagLeft = 0.72;
// The colour bar's width; its numbers and name need the rest of the margin.
constexpr double kBarWidth = 0.018, kBarRoom = 0.085;
// Height of the title block in letter heights: its first line larger (1.6
// heights), then three lines of 0.85 at 1.45 heights' pitch, and a gap.
constexpr double kTitleBlockLines = 7.4;
// The stage strip: a lane for the names that do not fit in their block, then the blocks.
constexpr double kStageLines = 3.0;
// Between the characters' panel and the stage strip under it.
constexpr double kStageGapLines = 0.8;

struct Row {
  PanelBox* box;
  double above, below;  // letter heights of text outside the box
  double lines;         // fixed height in letter heights, or 0 for a share of the rest
  double weight;        // its share of the height left
};

}  // namespace

PlotLayout PageLayout(double line) {
  PlotLayout p;
  const std::vector<Row> rows = {
      {&p.title, 0, 0, kTitleBlockLines, 0},
      {&p.spectrum, kTitleLines, kAxisLines, 0, 1.0},
      {&p.waterfall, kTitleLines, kAxisLines, 0, 1.6},
      {&p.amplitude, kTitleLines, kAxisLines, 0, 0.62},
      {&p.phase, kTitleLines, kAxisLines, 0, 0.62},
      {&p.frequency, kTitleLines, kAxisLines, 0, 0.62},
      {&p.characters, kTitleLines, kStageGapLines, 0, 1.0},
      {&p.stages, 0, kAxisLines, kStageLines, 0},
  };
  double fixed = 2 * kPaperEdge, weights = 0;
  for (const Row& r : rows) {
    fixed += (r.above + r.below + r.lines) * line;
    weights += r.weight;
  }
  const double share = (1 - fixed) / weights;
  double top = 1 - kPaperEdge;
  for (const Row& r : rows) {
    top -= r.above * line;
    const double height = r.lines > 0 ? r.lines * line : r.weight * share;
    *r.box = {kLeft, kRight, top - height, top};
    top -= height + r.below * line;
  }
  p.title.left = 0.02;
  p.lag = p.spectrum;
  p.spectrum.right = kSpectrumRight;
  p.lag.left = kLagLeft;
  p.waterfall.right = kRight - kBarRoom - kBarWidth;
  p.colourBar = p.waterfall;
  p.colourBar.left = p.waterfall.right;
  p.colourBar.right = p.waterfall.right + kBarWidth;
  p.legend = p.characters;
  p.legend.bottom = p.characters.top;
  p.legend.top = p.characters.top + kTitleLines * line;
  return p;
}

}  // namespace emesig::dsp
