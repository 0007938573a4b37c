#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {
namespace {

// A keyed-looking input: the nominal carrier with its phase flipped now and then, in noise.
std::vector<float> Input(double rate, double seconds) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.1);
  std::vector<float> x(static_cast<size_t>(rate * seconds));
  for (size_t n = 0; n < x.size(); ++n) {
    double t = static_cast<double>(n) / rate;
    double sign = static_cast<int>(t * 37) % 3 == 0 ? -1 : 1;
    x[n] =
        static_cast<float>(0.3 * sign * std::sin(2 * std::numbers::pi * kNominalCarrier * t) + noise(random));
  }
  return x;
}

// Taken block by block as it is made, the baseband is the one a whole run gives,
// sample for sample, whatever the blocks: the live decoder and the file receiver
// then see the same signal.
TEST(BasebandFront, TakenAsItComesIsTheWholeRunsBaseband) {
  for (double rate : {12000.0, 48000.0, kSourceRate}) {
    const std::vector<float> x = Input(rate, 3);
    BasebandFront whole(rate);
    whole.Push(std::span<const float>(x));
    const std::vector<Complex> want = whole.Finish();

    BasebandFront streamed(rate);
    std::vector<Complex> got;
    size_t block = 1;
    for (size_t i = 0; i < x.size(); i += block, block = block * 3 % 997 + 1) {
      streamed.Push(std::span<const float>(x).subspan(i, std::min(block, x.size() - i)));
      streamed.Take(got);
    }
    EXPECT_EQ(streamed.Frames(), static_cast<int64_t>(x.size()));
    const std::vector<Complex> rest = streamed.Finish();
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), want.size()) << rate;
    for (size_t m = 0; m < want.size(); ++m) ASSERT_EQ(got[m], want[m]) << rate << " Hz, sample " << m;
  }
}

TEST(BasebandFront, TakesAbsurdSamplesAsSilence) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {std::nan(""), inf, -inf, 2e3, -2e3, 1e-25}) EXPECT_EQ(SaneSample(v), 0.0) << v;
  for (double v : {0.0, 0.5, -1.0, 999.0, 1e-10}) EXPECT_EQ(SaneSample(v), v) << v;
}

}  // namespace
}  // namespace emesig::dsp
