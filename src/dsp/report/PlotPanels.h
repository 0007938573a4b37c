#pragma once

#include <string>

#include "dsp/report/Plotter.h"

namespace emesig::dsp {

// The picture's panels, each drawn into the viewport given (normalised page
// coordinates) on a PLplot stream already begun.
// The letters' scale the picture is drawn with.
inline constexpr double kTextScale = 0.62;

struct PanelBox {
  double left = 0, right = 1, bottom = 0, top = 1;
};

void WideSpectrumPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box);
void WaterfallPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box);
void LagCorrelationPanel(const ReceiverResult& r, PanelBox box);
// Amplitude, phase residual and frequency of the carrier, stacked in `box`.
void CarrierPanels(const ReceiverResult& r, PanelBox box);
void CharacterPanel(const ReceiverResult& r, PanelBox box);

// Text as PLplot draws it literally: its escape character doubled, controls escaped.
std::string PlotText(const std::string& text);

}  // namespace emesig::dsp
