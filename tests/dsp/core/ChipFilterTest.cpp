// The centred moving average keeps only a window of running sums: every window,
// shortened at the ends or wider than the whole run, must still be the plain mean
// of the values it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp/core/ChipFilter.h"

namespace emesig::dsp {
namespace {

TEST(MovingAverage, EachValueIsThePlainMeanOfItsWindow) {
  struct Case {
    size_t size;
    int half;
  };
  for (const Case c : {Case{1, 0}, Case{1, 3}, Case{7, 0}, Case{7, 1}, Case{7, 3}, Case{7, 20}, Case{200, 5},
                       Case{200, 99}, Case{200, 100}}) {
    std::vector<Complex> x(c.size);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = Complex(static_cast<double>((i * 37) % 11) - 5.0, static_cast<double>((i * 13) % 7));
    const std::vector<Complex> out = MovingAverage(x, c.half);
    ASSERT_EQ(out.size(), x.size());
    const long n = static_cast<long>(x.size());
    for (long i = 0; i < n; ++i) {
      const long lo = std::max(0L, i - c.half), hi = std::min(n, i + c.half + 1);
      Complex sum = 0;
      for (long k = lo; k < hi; ++k) sum += x[static_cast<size_t>(k)];
      const Complex mean = sum / static_cast<double>(hi - lo);
      EXPECT_NEAR(out[static_cast<size_t>(i)].real(), mean.real(), 1e-12)
          << c.size << " " << c.half << " " << i;
      EXPECT_NEAR(out[static_cast<size_t>(i)].imag(), mean.imag(), 1e-12)
          << c.size << " " << c.half << " " << i;
    }
  }
}

}  // namespace
}  // namespace emesig::dsp
