#include "dsp/core/ChipFilter.h"

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

std::vector<Complex> IntegrateChips(const std::vector<Complex>& z, int offset) {
  std::vector<Complex> chips;
  if (offset < 0 || z.size() < static_cast<size_t>(offset)) return chips;
  size_t count = (z.size() - static_cast<size_t>(offset)) / kBasebandPerChip;
  chips.resize(count);
  const Complex* p = z.data() + offset;
  for (size_t k = 0; k < count; ++k, p += kBasebandPerChip) {
    Complex sum = 0;
    for (int i = 0; i < kBasebandPerChip; ++i) sum += p[i];
    chips[k] = sum;
  }
  return chips;
}

std::vector<Complex> MovingAverage(const std::vector<Complex>& x, int half) {
  std::vector<Complex> out(x.size());
  std::vector<Complex> prefix(x.size() + 1);
  for (size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + x[i];
  const long n = static_cast<long>(x.size());
  for (long i = 0; i < n; ++i) {
    long lo = std::max(0L, i - half), hi = std::min(n, i + half + 1);
    out[static_cast<size_t>(i)] =
        (prefix[static_cast<size_t>(hi)] - prefix[static_cast<size_t>(lo)]) / static_cast<double>(hi - lo);
  }
  return out;
}

}  // namespace emesig::dsp
