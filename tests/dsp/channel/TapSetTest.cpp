#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Fft.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = 12000;
constexpr size_t kBlock = 1200;  // 100 ms: the fading barely moves within a block
constexpr long kMaxLag = 120;    // 10 ms
constexpr long kMinLag = -12;    // 1 ms ahead: the spread a tap at no delay makes either side
// The analytic input's autocorrelation is not a single lag (its imaginary part, the
// Hilbert transform, falls as 2/(pi n) at odd lags), so a tap's correlation fills
// +-1, +-3...: 98 % of it lies within 5 lags of the tap.
constexpr long kTapReach = 5;

std::vector<double> WhiteNoise(size_t n, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> gauss(0.0, 0.3);
  std::vector<double> x(n);
  for (double& v : x) v = gauss(engine);
  return x;
}

// The analytic signal of `x`, by the FFT: negative frequencies taken out.
std::vector<std::complex<double>> Analytic(const std::vector<double>& x) {
  size_t n = 1;
  while (n < 2 * x.size()) n *= 2;
  Fft fft(n);
  for (size_t i = 0; i < n; ++i) fft[i] = i < x.size() ? x[i] : 0.0;
  fft.Forward();
  for (size_t i = 1; i < n; ++i) fft[i] *= i < n / 2 ? 2.0 : 0.0;
  fft.Inverse();
  std::vector<std::complex<double>> a(x.size());
  for (size_t i = 0; i < x.size(); ++i) a[i] = fft[i] / static_cast<double>(n);
  return a;
}

// The cross-correlation's power at each lag against the input's analytic signal:
// |sum out(i) conj(a(i - lag))|^2 over 100 ms blocks, summed over the blocks, so a
// path whose fading turns its phase still shows at its own lag.
// Indexed from kMinLag.
std::vector<double> LagPower(const std::vector<double>& in, const std::vector<double>& out) {
  const std::vector<std::complex<double>> a = Analytic(in);
  std::vector<double> power(kMaxLag - kMinLag + 1, 0.0);
  const size_t end = std::min(in.size(), out.size()) - static_cast<size_t>(-kMinLag);
  for (size_t start = kMaxLag; start + kBlock <= end; start += kBlock) {
    for (long lag = kMinLag; lag <= kMaxLag; ++lag) {
      std::complex<double> sum = 0;
      for (size_t i = start; i < start + kBlock; ++i)
        sum += out[i] * std::conj(a[static_cast<size_t>(static_cast<long>(i) - lag)]);
      power[static_cast<size_t>(lag - kMinLag)] += std::norm(sum);
    }
  }
  return power;
}

struct TapCase {
  std::string name;
  std::vector<PathTap> taps;
  double spreadHz;
};

class TapSetTest : public ::testing::TestWithParam<TapCase> {};

// Each tap shows in the cross-correlation at its own delay, with its share of the
// power; nothing else does; the report gives the delays and shares made.
TEST_P(TapSetTest, EachTapAtItsDelayWithItsPower) {
  const TapCase c = GetParam();
  const std::vector<double> in = WhiteNoise(static_cast<size_t>(6 * kRate), 11);
  PathSettings settings;
  settings.taps = c.taps;
  settings.dopplerSpreadHz = c.spreadHz;
  settings.seed = 4;
  PathReport report;
  const std::vector<double> out = ApplyPath(in, kRate, settings, &report);
  const std::vector<double> power = LagPower(in, out);
  double total = 0, strongestOther = 0;
  for (double p : power) total += p;
  std::vector<bool> nearTap(power.size(), false);
  double designTotal = 0;
  for (const PathTap& tap : c.taps) designTotal += std::pow(10.0, tap.gainDb / 10);
  ASSERT_EQ(report.taps.size(), c.taps.size());
  for (size_t k = 0; k < c.taps.size(); ++k) {
    const long lag = std::lround(c.taps[k].delaySeconds * kRate);
    // Around the tap: its peak at its own lag, and its share of the power.
    double share = 0, peak = 0;
    long peakLag = 0;
    for (long l = lag - kTapReach; l <= lag + kTapReach; ++l) {
      const size_t at = static_cast<size_t>(l - kMinLag);
      nearTap[at] = true;
      share += power[at] / total;
      if (power[at] > peak) std::tie(peak, peakLag) = std::make_pair(power[at], l);
    }
    EXPECT_EQ(peakLag, lag) << c.name << " tap " << k;
    const double shareDb = 10 * std::log10(std::pow(10.0, c.taps[k].gainDb / 10) / designTotal);
    EXPECT_NEAR(10 * std::log10(share), shareDb, 1.0) << c.name << " tap " << k;
    EXPECT_DOUBLE_EQ(report.taps[k].delaySeconds, static_cast<double>(lag) / kRate);
    EXPECT_NEAR(report.taps[k].shareDb, shareDb, 1e-9);
    EXPECT_NEAR(report.taps[k].realisedDb, shareDb, 0.5) << c.name << " tap " << k;
  }
  for (size_t at = 0; at < power.size(); ++at)
    if (!nearTap[at]) strongestOther = std::max(strongestOther, power[at]);
  // A block's chance correlation at a wrong lag is about 1/1200 of a tap's.
  EXPECT_LT(strongestOther / total, 0.01) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TapSetTest,
    ::testing::Values(
        TapCase{"two_equal_unfaded", {{0, 0, std::nullopt}, {0.0025, 0, std::nullopt}}, 0},
        TapCase{"two_faded", {{0, 0, std::nullopt}, {0.001, -3, 0.5}}, 1},
        TapCase{"three_faded", {{0, 0, std::nullopt}, {0.002, -2, std::nullopt}, {0.007, -6, 2}}, 0.5},
        TapCase{"late_first", {{0.004, 0, std::nullopt}}, 1}),
    [](const auto& info) { return info.param.name; });

// One tap at no delay and 0 dB is the single fading path, sample for sample.
TEST(TapSet, OneTapIsThePlainPath) {
  const std::vector<double> in = WhiteNoise(static_cast<size_t>(2 * kRate), 5);
  PathSettings plain;
  plain.dopplerSpreadHz = 2;
  plain.snrDb = -5;
  PathSettings tapped = plain;
  tapped.taps = {PathTap{0, 0, std::nullopt}};
  EXPECT_EQ(ApplyPath(in, kRate, plain), ApplyPath(in, kRate, tapped));
}

}  // namespace
}  // namespace emesig::dsp

namespace emesig::dsp {
namespace {

// Fed in blocks of any size, the path with several taps and a band-limited shape makes
// the file it makes held whole: the taps' history runs across the blocks.
TEST(TapSet, BlocksOfAnySizeMakeTheSameOutput) {
  const std::vector<double> in = WhiteNoise(static_cast<size_t>(3 * kRate), 8);
  PathSettings s;
  s.snrDb = -3;
  s.fading = FadingModel::Lorentzian;
  s.dopplerSpreadHz = 1.5;
  s.delaySeconds = 0.2;
  s.taps = {PathTap{0, 0, std::nullopt}, PathTap{0.003, -4, 4}};
  const std::vector<double> whole = ApplyPath(in, kRate, s);
  PathModel path(kRate, s, ActiveSignalPower(in, kRate), in.size());
  std::vector<double> out, block;
  while (path.Lead(out)) {
  }
  for (size_t at = 0; at < in.size(); at += 1237) {
    block.assign(in.begin() + static_cast<long>(at),
                 in.begin() + static_cast<long>(std::min(in.size(), at + 1237)));
    path.Process(block, out);
  }
  path.Finish(out);
  EXPECT_EQ(out, whole);
}

}  // namespace
}  // namespace emesig::dsp
