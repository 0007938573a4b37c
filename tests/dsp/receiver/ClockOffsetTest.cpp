// Real stations: the sending and the recording card are off by up to hundreds of
// ppm, and EME carriers drift. At -18 dB in 2500 Hz, clock offsets of +-100 and
// +-500 ppm and drifts of +-5 Hz/min must decode within a couple of percent of
// the case without them; the offset is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/ClockTracker.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/GeneratorRecording.h"

namespace emesig::dsp {
namespace {

const std::vector<double>& Recorded() { return test::GeneratorRecording150s(); }

struct Case {
  const char* name;
  double ppm;  // the chips take this much longer in the file than its rate says
  double driftHzPerMin;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

ReceiverResult Decode(const Case& c) {
  const double rate = 15385;
  // Played on a card that runs slow by `ppm`: each chip lasts longer in file samples.
  Resampler resampler(rate, rate * (1 + c.ppm * 1e-6));
  std::vector<double> played;
  resampler.Process(Recorded(), played);
  resampler.Flush(played);
  PathSettings path;
  path.snrDb = -18;
  path.offsetHz = 37;
  path.driftHzPerMin = c.driftHzPerMin;
  path.delaySeconds = 1.5;
  path.seed = 9;
  std::vector<double> heard = ApplyPath(played, rate, path);
  ReceiverSettings settings;
  settings.expect = "RO";
  settings.search.maxDriftHzPerMin = 10;  // as --max-drift 10: the drifts here pass the default 3
  Receiver receiver(settings, rate);
  receiver.Push(std::span<const double>(heard));
  Progress quiet(false);
  return receiver.Finish(quiet);
}

class ClockOffset : public ::testing::TestWithParam<Case> {};

TEST_P(ClockOffset, DecodesWithinACoupleOfPercentOfNoOffset) {
  ASSERT_FALSE(Recorded().empty()) << "the generator did not record";
  static const ReceiverResult reference = Decode({"none", 0, 0});
  ASSERT_TRUE(reference.expected.has_value()) << FormatReport(reference);
  const Case& c = GetParam();
  ReceiverResult r = Decode(c);
  ASSERT_TRUE(r.signalFound) << FormatReport(r);
  ASSERT_TRUE(r.expected.has_value()) << FormatReport(r);
  EXPECT_GE(r.expected->correct, reference.expected->correct - 0.02 * reference.expected->sent)
      << FormatReport(r);
  EXPECT_NEAR(r.clockPpm, c.ppm, 5.0) << FormatReport(r);
  EXPECT_NEAR(r.driftHzPerMin, c.driftHzPerMin, 0.2) << FormatReport(r);
}

INSTANTIATE_TEST_SUITE_P(Paths, ClockOffset,
                         ::testing::Values(Case{"minus500ppm", -500, 0}, Case{"minus100ppm", -100, 0},
                                           Case{"plus100ppm", 100, 0}, Case{"plus500ppm", 500, 0},
                                           Case{"drift_up5", 0, 5}, Case{"drift_down5", 0, -5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp

namespace emesig::dsp {
namespace {

// The held run is rescaled block by block; its samples are those of each half of
// the run resampled in one go, from the first block to a tail that ends mid-block,
// for a clock slow and fast.
TEST(Rescale, BlockByBlockMatchesEachHalfResampledWhole) {
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  HeldBaseband z(3 * (1 << 16) + 1234);
  for (HeldSample& v : z) v = HeldSample(noise(rng), noise(rng));
  for (double ppm : {-250.0, 40.0}) {
    const HeldBaseband out = Rescale(z, ppm);
    std::vector<double> re(z.size()), im(z.size());
    for (size_t n = 0; n < z.size(); ++n) {
      re[n] = z[n].real();
      im[n] = z[n].imag();
    }
    const double step = 1 + ppm * 1e-6;
    re = Resample(re, kBasebandRate * step, kBasebandRate);
    im = Resample(im, kBasebandRate * step, kBasebandRate);
    ASSERT_EQ(out.size(), static_cast<size_t>(static_cast<double>(z.size() - 1) / step) + 1) << ppm;
    for (size_t n = 0; n < out.size(); ++n) {
      const size_t i = std::min(n, re.size() - 1);
      ASSERT_EQ(out[n], HeldSample(Complex(re[i], im[i]))) << ppm << " sample " << n;
    }
  }
}

// Rescaled over the run itself, the samples are those of the copy: a fast clock
// writes behind what it reads, a slow one makes samples ahead of it (a thousand
// ppm: hundreds ahead by the end) that must wait.
TEST(Rescale, InPlaceMatchesTheCopy) {
  std::mt19937 rng(4);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  HeldBaseband z(2 * (1 << 16) + 999);
  for (HeldSample& v : z) v = HeldSample(noise(rng), noise(rng));
  for (double ppm : {-1000.0, -40.0, 40.0, 1000.0}) {
    HeldBaseband inPlace = z;
    RescaleInPlace(inPlace, ppm);
    ASSERT_EQ(inPlace, Rescale(z, ppm)) << ppm;
  }
}

}  // namespace
}  // namespace emesig::dsp
