#pragma once

namespace emesig::dsp {

// A rectangle of the page in normalised coordinates (0 to 1, y upward), the
// plotting area of one panel; its title sits above it, its axes' numbers and
// names below and to the left.
struct PanelBox {
  double left = 0, right = 1, bottom = 0, top = 1;
  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
};

// Room, in heights of the panels' letters, for what a panel draws outside its
// box: its title above (one line over the edge), its x axis's numbers and name
// below (the name's middle three heights under the edge).
inline constexpr double kTitleLines = 2.0;
inline constexpr double kAxisLines = 3.8;

// Every panel of the picture, top to bottom, in one place.
struct PlotLayout {
  PanelBox title;       // the file, the search and the figures
  PanelBox spectrum;    // the search window's mean spectrum
  PanelBox lag;         // code correlation against chip lag, right of the spectrum
  PanelBox waterfall;   // the waterfall image
  PanelBox colourBar;   // its colour scale, touching the image's right edge
  PanelBox amplitude;   // the carrier's amplitude
  PanelBox phase;       // its phase residual
  PanelBox frequency;   // its frequency
  PanelBox characters;  // Eb/N0 per character
  PanelBox legend;      // what the characters' marks mean: their title line, from the right
  PanelBox stages;      // the stages, under the characters on the same time axis
};

// The page's panels for the panels' letters `line` high (in page heights):
// rows stacked from the top, each with room for its title above and its axis
// below, the rest of the height shared among them.
PlotLayout PageLayout(double line);

}  // namespace emesig::dsp
