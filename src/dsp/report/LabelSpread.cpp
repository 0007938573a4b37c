#include "dsp/report/LabelSpread.h"

#include <algorithm>

namespace emesig::dsp {

std::vector<double> SpreadLabels(const std::vector<SpreadLabel>& labels, double gap, double lo, double hi) {
  const size_t n = labels.size();
  std::vector<double> at(n);
  if (n == 0) return at;
  auto apart = [&](size_t i) { return 0.5 * (labels[i - 1].size + labels[i].size) + gap; };
  // Pushed right from the lower end, then back from the upper one; the first
  // pass is repeated so that labels too many for the range still start at lo.
  for (size_t i = 0; i < n; ++i) at[i] = labels[i].at;
  at[0] = std::max(at[0], lo + 0.5 * labels[0].size);
  for (size_t i = 1; i < n; ++i) at[i] = std::max(at[i], at[i - 1] + apart(i));
  at[n - 1] = std::min(at[n - 1], hi - 0.5 * labels[n - 1].size);
  for (size_t i = n - 1; i-- > 0;) at[i] = std::min(at[i], at[i + 1] - apart(i + 1));
  at[0] = std::max(at[0], lo + 0.5 * labels[0].size);
  for (size_t i = 1; i < n; ++i) at[i] = std::max(at[i], at[i - 1] + apart(i));
  return at;
}

}  // namespace emesig::dsp
