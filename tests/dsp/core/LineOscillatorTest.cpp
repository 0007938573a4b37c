#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/core/LineOscillator.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = 1923.125;

struct FillCase {
  const char* name;
  double hz, driftHzPerSec, startSeconds;
  size_t begin, length;
};

void PrintTo(const FillCase& r, std::ostream* os) { *os << r.name; }

class LineOscillatorFill : public ::testing::TestWithParam<FillCase> {};

// A filled run turns on from one angle: it stays on the angles At takes, for a
// steady line, a drifting one, and one an hour into a file.
TEST_P(LineOscillatorFill, FollowsTheAnglesAtTakes) {
  const FillCase& r = GetParam();
  const LineOscillator line(r.hz, r.driftHzPerSec, kRate, r.startSeconds);
  std::vector<std::complex<double>> out(r.length);
  line.Fill(r.begin, out);
  // At's own angle is as fine as its count of cycles' rounding, hours in a few 1e-10.
  const double t = r.startSeconds + static_cast<double>(r.begin + r.length) / kRate;
  const double cycles = std::abs(r.hz * t) + std::abs(0.5 * r.driftHzPerSec * t * t);
  const double tolerance = 1e-12 + 2 * std::numbers::pi * 8 * std::numeric_limits<double>::epsilon() * cycles;
  for (size_t i = 0; i < r.length; ++i)
    ASSERT_LT(std::abs(out[i] - line.At(r.begin + i)), tolerance) << "sample " << r.begin + i;
}

INSTANTIATE_TEST_SUITE_P(Runs, LineOscillatorFill,
                         ::testing::Values(FillCase{"steady", 37.25, 0, 0, 0, 64},
                                           FillCase{"drifting_down_fast", -180.0, -0.5, 0, 1000, 64},
                                           FillCase{"an_hour_in", 95.5, 0.02, 3600, 6'923'250, 64},
                                           FillCase{"one_sample", 12.0, 0.1, 0, 5, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
