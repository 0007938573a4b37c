#pragma once

#include <vector>

namespace emesig::dsp {

// One label along an axis: where it belongs and how much of the axis it takes.
struct SpreadLabel {
  double at = 0;    // its mark
  double size = 0;  // its width (or height) in the axis's units
};

// Centres for labels in the order of their marks, each as near its mark as
// the others allow, neighbours at least `gap` apart edge to edge and every
// label wholly inside [lo, hi] when they fit there together; when they do not,
// the first starts at lo and the rest follow at the same spacing.
std::vector<double> SpreadLabels(const std::vector<SpreadLabel>& labels, double gap, double lo, double hi);

}  // namespace emesig::dsp
