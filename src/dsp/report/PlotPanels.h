#pragma once

#include "dsp/report/PlotLayout.h"
#include "dsp/report/Plotter.h"

namespace emesig::dsp {

// The picture's panels, each drawn into its box of the page layout on a PLplot
// stream already begun.
void WideSpectrumPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox box);
void LagCorrelationPanel(const ReceiverResult& r, PanelBox box);
// The waterfall in `image`, its colour scale in `bar`.
void WaterfallPanel(const ReceiverResult& r, const PlotRequest& q, PanelBox image, PanelBox bar);
// Amplitude, phase residual and frequency of the carrier, one strip each.
void CarrierPanels(const ReceiverResult& r, const PlotLayout& layout);
// Eb/N0 per character with the marks' legend, and the stages under it.
void CharacterPanel(const ReceiverResult& r, const PlotRequest& q, const PlotLayout& layout);

}  // namespace emesig::dsp
