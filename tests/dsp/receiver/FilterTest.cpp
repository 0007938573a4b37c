#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "dsp/core/BasebandFront.h"
#include "dsp/core/ChipFilter.h"
#include "dsp/core/Downconverter.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CarrierSearch.h"
#include "support/EmesigSignal.h"

namespace emesig::dsp {
namespace {

std::vector<Complex> ToBaseband(const std::vector<double>& x) {
  Downconverter down;
  std::vector<Complex> z;
  down.Process(x, z);
  down.Flush(z);
  return z;
}

// The baseband as the receiver holds a whole run.
HeldBaseband Held(const std::vector<Complex>& z) { return HeldBaseband(z.begin(), z.end()); }

// `seconds` of noise at the source rate with tones at the given offsets and SNRs.
std::vector<double> TonesInNoise(double seconds, const std::vector<std::pair<double, double>>& tones,
                                 unsigned seed) {
  const double noiseVar = 1.0;
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> gauss(0, std::sqrt(noiseVar));
  std::vector<double> x(static_cast<size_t>(seconds * kSourceRate));
  for (size_t n = 0; n < x.size(); ++n) x[n] = gauss(engine);
  for (const auto& [offsetHz, snrDb] : tones) {
    const double amplitude = std::sqrt(2 * noiseVar * 2500 / (kSourceRate / 2) * std::pow(10, snrDb / 10));
    for (size_t n = 0; n < x.size(); ++n)
      x[n] += amplitude * std::sin(2 * std::numbers::pi * (kNominalCarrier + offsetHz) *
                                   static_cast<double>(n) / kSourceRate);
  }
  return x;
}

// The chip matched filter on emesig's own chips, in runs of three at 0 and at 90
// degrees: a run's middle chip comes out at full size (16 samples of unit gain) and
// a quarter turn from the other phase; the channel filter's edges only touch the
// chips next to a change, and a grid half a chip late gives the neighbours' mean.
TEST(ChipFilter, SeparatesChipPhasesAndIntegratesOneChip) {
  std::vector<double> x;
  for (int chip = 0; chip < 60; ++chip) {
    int k0 = (chip / 3) % 2 ? 4 : 0;
    for (int k = 0; k < 128; ++k) x.push_back((test::EmesigSignal::Sample(k0 + k) - 128) / 128.0);
  }
  std::vector<Complex> z = ToBaseband(x);
  std::vector<Complex> chips = IntegrateChips(z, 0);
  ASSERT_EQ(chips.size(), 60u);
  for (size_t k = 10; k + 3 < 50; k += 3) {
    Complex ratio = chips[k + 3] / chips[k];
    EXPECT_NEAR(std::abs(ratio), 1.0, 0.002) << k;
    EXPECT_NEAR(std::abs(std::arg(ratio)), std::numbers::pi / 2, 0.005) << k;
    EXPECT_NEAR(std::abs(chips[k]), 16 * 127.0 / 128, 0.05);
  }
  std::vector<Complex> late = IntegrateChips(z, kBasebandPerChip / 2);
  Complex mean = 0.5 * (chips[13] + chips[14]);  // both at 90 degrees: a whole chip
  EXPECT_NEAR(std::abs(late[13] - mean), 0, 0.005 * std::abs(mean));
  Complex edge = 0.5 * (chips[14] + chips[15]);  // across a change: the mean of the two
  EXPECT_NEAR(std::abs(late[14] - edge), 0, 0.05 * std::abs(edge));
}

TEST(Downconverter, RejectsFarSignalsAndKeepsTheBand) {
  auto gainAt = [](double hz) {
    std::vector<double> x(static_cast<size_t>(kSourceRate * 2));
    for (size_t n = 0; n < x.size(); ++n)
      x[n] = std::cos(2 * std::numbers::pi * hz * static_cast<double>(n) / kSourceRate);
    std::vector<Complex> z = ToBaseband(x);
    double power = 0;
    for (size_t m = 1000; m < 3000; ++m) power += std::norm(z[m]);
    return std::sqrt(power / 2000);
  };
  EXPECT_NEAR(gainAt(kNominalCarrier), 1.0, 0.01);
  EXPECT_NEAR(gainAt(kNominalCarrier + 400), 1.0, 0.01);
  EXPECT_LT(gainAt(kNominalCarrier + 1600), 1e-3);  // would fold onto the band after decimation
}

// A tone 30 dB below the noise in 2500 Hz, offset and drifting: found to 0.01 Hz.
TEST(CarrierSearch, FindsAToneFarBelowTheNoise) {
  struct Case {
    double offsetHz, driftHzPerMin, snrDb;
  };
  for (Case c : {Case{37.0, 1.0, -30.0}, Case{-150.0, 0.0, -30.0}, Case{80.0, -2.0, -28.0}}) {
    const double seconds = 120, noiseVar = 1.0;
    double power = noiseVar * 2500 / (kSourceRate / 2) * std::pow(10, c.snrDb / 10);
    double amplitude = std::sqrt(2 * power);
    std::mt19937_64 engine(7);
    std::normal_distribution<double> gauss(0, std::sqrt(noiseVar));
    std::vector<double> x(static_cast<size_t>(seconds * kSourceRate));
    double phase = 0;
    for (size_t n = 0; n < x.size(); ++n) {
      double t = static_cast<double>(n) / kSourceRate;
      phase += 2 * std::numbers::pi * (kNominalCarrier + c.offsetHz + c.driftHzPerMin / 60 * t) / kSourceRate;
      x[n] = amplitude * std::sin(phase) + gauss(engine);
    }
    CarrierEstimate est = SearchCarrier(Held(ToBaseband(x)), CarrierSearchSettings{});
    ASSERT_TRUE(est.found) << c.offsetHz;
    EXPECT_NEAR(est.frequencyHz, kNominalCarrier + c.offsetHz, 0.01) << c.offsetHz;
    EXPECT_NEAR(est.driftHzPerSec * 60, c.driftHzPerMin, 0.02) << c.offsetHz;
    // C/N0 of the tone: power over the one-sided noise density.
    double cn0 = 10 * std::log10(power / (2 * noiseVar / kSourceRate));
    EXPECT_NEAR(est.carrierToNoiseDbHz, cn0, c.snrDb > -29 ? 1.0 : 2.5)
        << c.offsetHz;  // 4 dB-Hz is noisy to measure
  }
}

TEST(CarrierSearch, NoiseAloneFindsNothing) {
  std::mt19937_64 engine(11);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<double> x(static_cast<size_t>(60 * kSourceRate));
  for (double& v : x) v = gauss(engine);
  EXPECT_FALSE(SearchCarrier(Held(ToBaseband(x)), CarrierSearchSettings{}).found);
}

// The lines of one search come strongest first, each as a fresh search that
// excludes the lines before it finds it, and they share one spectrogram in which
// none of them is masked.
TEST(CarrierSearch, LinesInTurnMatchFreshSearchesExcludingTheOnesBefore) {
  const HeldBaseband z =
      Held(ToBaseband(TonesInNoise(90, {{-60.0, -22.0}, {45.0, -26.0}, {110.0, -28.0}}, 5)));
  const std::vector<CarrierEstimate> lines = SearchLines(z, CarrierSearchSettings{}, 4);
  ASSERT_EQ(lines.size(), 3u);
  const double expectedHz[] = {-60.0, 45.0, 110.0};
  CarrierSearchSettings fresh;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].frequencyHz - kNominalCarrier, expectedHz[i], 0.05) << i;
    const CarrierEstimate alone = SearchCarrier(z, fresh);
    ASSERT_TRUE(alone.found) << i;
    EXPECT_EQ(alone.frequencyHz, lines[i].frequencyHz) << i;
    EXPECT_EQ(alone.driftHzPerSec, lines[i].driftHzPerSec) << i;
    EXPECT_EQ(alone.score, lines[i].score) << i;
    EXPECT_EQ(alone.noiseVariance, lines[i].noiseVariance) << i;
    EXPECT_EQ(alone.carrierToNoiseDbHz, lines[i].carrierToNoiseDbHz) << i;
    fresh.exclude.push_back({lines[i].frequencyHz, lines[i].driftHzPerSec});
  }
  // Every line's spectrogram shows every line: the strongest bin near each is well over the noise.
  for (const CarrierEstimate& line : lines) {
    const Spectrogram& sg = line.spectrogram;
    ASSERT_FALSE(sg.rows.empty());
    for (const CarrierEstimate& other : lines) {
      const long column = std::lround((other.frequencyHz - sg.firstBinHz) / sg.binHz);
      double strongest = 0;
      for (const std::vector<float>& row : sg.rows)
        for (long c = column - 2; c <= column + 2; ++c)
          strongest = std::max(strongest, double(row[size_t(c)]));
      EXPECT_GT(strongest, 10.0) << line.frequencyHz << " shows " << other.frequencyHz;
    }
  }
}

}  // namespace
}  // namespace emesig::dsp
