#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/AudioFile.h"
#include "dsp/core/ChipCode.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearch.h"
#include "dsp/deep/DeepSearchAccumulator.h"
#include "dsp/deep/DeepSearchPattern.h"
#include "support/EmesigSignal.h"
#include "support/ScratchDir.h"

namespace emesig::dsp {
namespace {

enum class Source { Keying, PlainCarrier, Silence };

// The suite runs a couple of tests at a time: each search keeps to two threads.
constexpr int kTestThreads = 2;

struct Case {
  const char* name;
  Source source;
  double seconds;
  PathSettings path;
  double clockPpm;  // searched either side
  bool detected;
};

// The audio through the path, written as a file and searched +-40 Hz around the centre.
DeepSearchResult SearchAudio(const char* name, const std::vector<double>& audio, const PathSettings& path,
                             DeepSearchSettings settings) {
  std::vector<double> heard = ApplyPath(audio, test::EmesigSignal::kRate, path);
  test::ScratchDir scratch;
  std::string file = scratch.Path(std::string(name) + ".wav");
  {
    PcmWriter writer(file, static_cast<int>(test::EmesigSignal::kRate));
    std::vector<double> scaled(heard.size());
    double peak = 0;
    for (double v : heard) peak = std::max(peak, std::abs(v));
    for (size_t i = 0; i < heard.size(); ++i) scaled[i] = 0.25 * heard[i] / peak;
    writer.Write(scaled);
    writer.Close();
  }
  AudioReader reader(file);
  settings.halfWidthHz = 40;
  if (settings.threads == 0) settings.threads = kTestThreads;
  Progress quiet(false);
  return DeepSearch(reader, settings, quiet);
}

DeepSearchResult Search(const Case& c, DeepSearchSettings settings = {}) {
  std::vector<double> audio;
  if (c.source == Source::Keying) {
    test::EmesigScript script;
    script.endAt = c.seconds;
    audio = test::EmesigSignal(script).AsDouble();
  } else {
    audio.resize(static_cast<size_t>(c.seconds * test::EmesigSignal::kRate));
    // Silence still needs a level for the noise: a whisper of a line far outside the band.
    double hz = c.source == Source::PlainCarrier ? 961.5625 : 3000.0;
    double level = c.source == Source::PlainCarrier ? 0.5 : 1e-3;
    for (size_t i = 0; i < audio.size(); ++i)
      audio[i] = level * std::sin(2 * M_PI * hz * i / test::EmesigSignal::kRate);
  }
  settings.clockPpm = c.clockPpm;
  return SearchAudio(c.name, audio, c.path, settings);
}

PathSettings Path(double snr, double offset = 0, double drift = 0, double spread = 0, double clock = 0,
                  uint64_t seed = 1) {
  PathSettings p;
  p.snrDb = snr;
  p.offsetHz = offset;
  p.driftHzPerMin = drift;
  p.dopplerSpreadHz = spread;
  p.clockPpm = clock;
  p.seed = seed;
  return p;
}

// Far below where a single character decodes (about -22 dB), in a couple of minutes;
// and never on what is not the keying, however plain its line.
TEST(DeepSearch, FindsTheKeyingFarBelowCharactersAndNeverTheLineAlone) {
  const Case cases[] = {
      {"weak", Source::Keying, 120, Path(-36, 17.5, 0.4), 0, true},
      {"clock", Source::Keying, 120, Path(-33, -8.0, 0, 0, 160), 200, true},
      {"spread", Source::Keying, 120, Path(-30, 5.0, 0, 1.0, 0, 3), 0, true},
      {"noise", Source::Silence, 120, Path(-30), 200, false},
      {"carrier", Source::PlainCarrier, 120, Path(-5, 3.0, 0.2), 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeepSearchResult r = Search(c);
    std::printf("%s: %s\n", c.name, DeepJson(r).dump().c_str());
    EXPECT_EQ(r.detected, c.detected);
    EXPECT_GE(r.FalseAlarmProbability(), 0.0);
    EXPECT_LE(r.FalseAlarmProbability(), 1.0);
    if (!c.detected) {
      EXPECT_GT(r.FalseAlarmProbability(), 0.01);
      continue;
    }
    // A faded line is only as sharp as its spread.
    EXPECT_NEAR(r.offsetHz, c.path.offsetHz, 0.3 + c.path.dopplerSpreadHz);
    EXPECT_NEAR(r.driftHzPerMin, c.path.driftHzPerMin, 0.1 + c.path.dopplerSpreadHz);
    // emesig's keying is first heard at the ring-pass boundary after 3 s.
    double start =
        test::EmesigSignal::HeardAt(3.0) / test::EmesigSignal::kRate * (1 + c.path.clockPpm * 1e-6);
    EXPECT_NEAR(r.patternStartSeconds, start, 0.01);
    EXPECT_NEAR(r.clockPpm, c.path.clockPpm, 20);
    ASSERT_TRUE(r.cn0Known);
    if (c.path.dopplerSpreadHz == 0) {
      EXPECT_NEAR(r.snrDb2500, *c.path.snrDb, 3.0);
    }
  }
}

// Chips at emesig's rate and carrier, each at the phase (degrees) `keying` gives it,
// as emesig's own card would play them.
std::vector<double> KeyedChips(double seconds, const std::function<int(size_t)>& keying) {
  const size_t chipSamples = 8 * 16;
  const size_t chips = static_cast<size_t>(seconds * test::EmesigSignal::kRate) / chipSamples;
  std::vector<double> audio;
  audio.reserve(chips * chipSamples);
  for (size_t k = 0; k < chips; ++k) {
    int k0 = static_cast<int>(std::lrint(16 * (keying(k) / 360.0)));
    k0 = (k0 % 16 + 16) % 16;
    for (size_t i = 0; i < chipSamples; ++i)
      audio.push_back((test::EmesigSignal::Sample(k0 + static_cast<int>(i)) - 128) / 128.0);
  }
  return audio;
}

// Mains hum: every harmonic of 50 Hz to 3 kHz at one level, the mains wandering
// +-0.02 Hz over a few tens of seconds (so the harmonics near the carrier by +-0.4 Hz).
std::vector<double> WanderingHum(double seconds) {
  const double rate = test::EmesigSignal::kRate;
  std::vector<double> audio(static_cast<size_t>(seconds * rate));
  double cycles = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    cycles += (50 + 0.02 * std::sin(2 * M_PI * t / 37)) / rate;
    double phase = 2 * M_PI * (cycles - std::floor(cycles)), v = 0;
    for (int n = 1; n <= 60; ++n) v += std::cos(n * phase + 0.7 * n * n);
    audio[i] = v;
  }
  return audio;
}

// Signals built to pass for emesig's keying and none of it: random chips at its chip
// rate on its carrier (0/90, 0/-90 and 0/180 degrees), another 63-chip code keyed at
// random in its framing's place, and a wandering mains hum. Each holds structure a
// noise model misses (a phase that changes on the chip grid correlates with any
// pattern best at on-grid timings), so each would be "found" against noise alone;
// against the decoys and the law of the sums off the pattern none is.
TEST(DeepSearch, NothingThatIsNotEmesigsPatternIsDetected) {
  const double seconds = 120;
  std::mt19937 rng(7);
  std::vector<int> coin(200000);
  for (int& c : coin) c = static_cast<int>(rng() & 1u);
  const ChipCodeChips other = MSequence(0b011011);
  struct Fool {
    const char* name;
    std::vector<double> audio;
    PathSettings path;
  };
  const Fool fools[] = {
      {"chips 0 90", KeyedChips(seconds, [&](size_t k) { return coin[k] ? 90 : 0; }), Path(0)},
      {"chips 0 -90", KeyedChips(seconds, [&](size_t k) { return coin[k] ? -90 : 0; }), Path(-12)},
      {"chips 0 180", KeyedChips(seconds, [&](size_t k) { return coin[k] ? 180 : 0; }), Path(-12, 6.5)},
      {"other code",
       KeyedChips(seconds,
                  [&](size_t k) { return (other[k % kCodeLength] ^ coin[k / kCodeLength]) ? 90 : 0; }),
       Path(-5)},
      {"hum", WanderingHum(seconds), Path(10)},
  };
  for (const Fool& f : fools) {
    SCOPED_TRACE(f.name);
    DeepSearchSettings settings;
    settings.clockPpm = 200;
    DeepSearchResult r = SearchAudio(f.name, f.audio, f.path, settings);
    std::printf("%s: %s\n", f.name, DeepJson(r).dump().c_str());
    EXPECT_FALSE(r.detected);
    EXPECT_GT(r.FalseAlarmProbability(), 0.01);
  }
}

// The decoys are m-sequences as emesig's code is (balanced, their periodic
// autocorrelation -1 off the peak), yet none is emesig's code at any shift.
TEST(DeepSearchPattern, DecoysShareEveryPropertyButBeingEmesigs) {
  auto periodic = [](const ChipCodeChips& a, const ChipCodeChips& b, int shift) {
    int sum = 0;
    for (int i = 0; i < kCodeLength; ++i) sum += (a[i] ^ b[(i + shift) % kCodeLength]) ? -1 : 1;
    return sum;
  };
  const DeepSearchPattern own;
  std::vector<DeepSearchPattern> decoys = DecoyPatterns();
  ASSERT_GE(decoys.size(), 16u);
  for (unsigned taps : {0b000011u, 0b100111u, 0b011011u, 0b110011u, 0b101101u}) {
    SCOPED_TRACE(taps);
    const ChipCodeChips code = MSequence(taps);
    int ones = 0;
    for (uint8_t c : code) ones += c;
    EXPECT_EQ(ones, 32);
    for (int shift = 1; shift < kCodeLength; ++shift) EXPECT_EQ(periodic(code, code, shift), -1);
    for (int shift = 0; shift < kCodeLength; ++shift) EXPECT_LT(periodic(code, CodeChips(), shift), 63);
  }
  for (const DeepSearchPattern& d : decoys) {
    EXPECT_EQ(d.Chips(), own.Chips());
    double balance = 0, same = 0;
    for (int i = 0; i < d.Chips(); ++i) {
      balance += d.ChipSigns()[i] - own.ChipSigns()[i];
      same += d.ChipSigns()[i] == own.ChipSigns()[i];
    }
    EXPECT_NEAR(balance, 0, 40);  // the same framing: lead-ins and delays as many
    EXPECT_LT(same, 0.9 * own.Chips());
    // Nothing of emesig's own pattern in step: its keying cannot lift a decoy there.
    double inStep = 0;
    for (size_t i = 0; i < own.Reference().size(); ++i) inStep += d.Reference()[i] * own.Reference()[i];
    EXPECT_NEAR(inStep, 0, 1e-6);
  }
}

// The threads share out the tries, never change them: one thread or several, the
// same report.
TEST(DeepSearch, TheResultIsTheSameOnAnyNumberOfThreads) {
  const Case c{"threads", Source::Keying, 60, Path(-30, 9.5), 200, true};
  DeepSearchSettings one, several;
  one.threads = 1;
  several.threads = 3;
  const DeepSearchResult a = Search(c, one), b = Search(c, several);
  EXPECT_TRUE(a.detected);
  EXPECT_EQ(DeepJson(a).dump(), DeepJson(b).dump());
}

// A receiver tuned off, or a Moon path's Doppler: the search moves to the centre
// given, follows the drift given, and reports the carrier as heard in the file.
TEST(DeepSearch, SearchesAroundTheCentreAndDriftItIsGiven) {
  const Case c{"centred", Source::Keying, 60, Path(-28, 545.2, 2.3), 0, true};
  DeepSearchSettings settings;
  settings.centreHz = 1500;
  settings.driftCentreHzPerMin = 2;
  settings.maxDriftHzPerMin = 1;
  DeepSearchResult r = Search(c, settings);
  std::printf("%s: %s\n", c.name, DeepJson(r).dump().c_str());
  EXPECT_TRUE(r.detected);
  EXPECT_NEAR(r.offsetHz, c.path.offsetHz, 0.3);
  EXPECT_NEAR(r.carrierHz, kNominalCarrier + c.path.offsetHz, 0.3);
  EXPECT_NEAR(r.driftHzPerMin, c.path.driftHzPerMin, 0.2);
  EXPECT_NEAR(r.patternStartSeconds, test::EmesigSignal::HeardAt(3.0) / test::EmesigSignal::kRate, 0.01);
}

// A recording too short for a single try reports no best try, rather than a carrier
// at 0 Hz found at 0 sigma.
TEST(DeepSearch, ARecordingTooShortForATryHasNoBestTry) {
  for (double seconds : {0.5, 2.0}) {
    SCOPED_TRACE(seconds);
    DeepSearchResult r = Search({"short", Source::Keying, seconds, Path(-10), 0, false});
    bool tried = seconds > 1;
    EXPECT_EQ(r.tried, tried);
    EXPECT_EQ(r.hypotheses > 0, tried);
    EXPECT_EQ(FormatDeepReport(r).find("too short for a single try") == std::string::npos, tried);
    EXPECT_EQ(DeepJson(r)["carrier_hz"].is_null(), !tried);
  }
}

class HeldSamples : public HeldAudio {
 public:
  explicit HeldSamples(std::vector<double> samples) : samples_(std::move(samples)) {}
  int64_t Frames() const override { return static_cast<int64_t>(samples_.size()); }
  void Copy(int64_t first, std::span<double> out) const override {
    std::copy_n(samples_.begin() + first, out.size(), out.begin());
  }

 private:
  std::vector<double> samples_;
};

// A sound card's glitch (NaN, a sample far past full scale) is taken as silence by the
// front end; left in, it would poison every filter after it and the whole search.
TEST(DeepSearch, SamplesNoCardCouldDeliverAreTakenAsSilence) {
  test::EmesigScript script;
  script.endAt = 60;
  std::vector<double> heard =
      ApplyPath(test::EmesigSignal(script).AsDouble(), test::EmesigSignal::kRate, Path(-30, 12.5));
  DeepSearchSettings settings;
  settings.clockPpm = 0;
  settings.threads = kTestThreads;
  auto search = [&](std::vector<double> samples) {
    AudioReader reader("held", test::EmesigSignal::kRate, std::make_shared<HeldSamples>(std::move(samples)));
    Progress quiet(false);
    return DeepSearch(reader, settings, quiet);
  };
  const DeepSearchResult clean = search(heard);
  for (size_t i = 20000; i < 20010; ++i) heard[i] = NAN;
  heard[30000] = INFINITY;
  heard[40000] = 1e30;
  const DeepSearchResult glitched = search(heard);
  ASSERT_TRUE(clean.detected);
  EXPECT_TRUE(glitched.detected);
  EXPECT_NEAR(glitched.offsetHz, clean.offsetHz, 0.05);
  EXPECT_NEAR(glitched.statistic, clean.statistic, 0.05 * clean.statistic);
}

// The JSON holds each figure as the report rounds it, as the double its text reads
// as: %.Nf for the measured figures, %.3g for the counts (a whole number below 1000
// an integer, as that text would be), a chance below a double's range as 0.
TEST(DeepSearchReport, JsonHoldsTheFiguresAsTheirRoundedText) {
  auto read = [](const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::strtod(text, nullptr);
  };
  struct Row {
    double offsetHz, clockPpm, hypotheses, log10p;
    bool integerCount, integerChance;
  };
  const Row rows[] = {
      {17.50185, 162.55, 81300, std::log10(1.03e-9), false, false},
      {-8.148949999, -0.04, 999.6, 0, false, true},  // 1e+03; a certain alarm is "1"
      {1e-9, 0.05, 120, -4342.3, true, false},       // past a double: 0.0
      {-1e-9, -218.75, 0, -INFINITY, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offsetHz);
    DeepSearchResult r;
    r.tried = true;
    r.offsetHz = row.offsetHz;
    r.clockPpm = row.clockPpm;
    r.hypotheses = row.hypotheses;
    r.falseAlarmLog10 = row.log10p;
    const nlohmann::ordered_json j = DeepJson(r);
    EXPECT_EQ(j["offset_hz"].get<double>(), read("%.4f", row.offsetHz));
    EXPECT_EQ(std::signbit(j["offset_hz"].get<double>()), std::signbit(read("%.4f", row.offsetHz)));
    EXPECT_EQ(j["clock_ppm"].get<double>(), read("%.1f", row.clockPpm));
    EXPECT_EQ(j["hypotheses"].get<double>(), read("%.3g", row.hypotheses));
    EXPECT_EQ(j["hypotheses"].is_number_integer(), row.integerCount);
    EXPECT_EQ(j["false_alarm_probability"].get<double>(), read("%.3g", std::pow(10.0, row.log10p)));
    EXPECT_EQ(j["false_alarm_probability"].is_number_integer(), row.integerChance);
  }
  DeepSearchResult untried;
  untried.cn0Known = true;
  EXPECT_TRUE(DeepJson(untried)["cn0_dbhz"].is_null());
  EXPECT_EQ(DeepJson(untried)["hypotheses"], 0);
}

// On noise the search's own false-alarm probability is uniform: half the noise
// runs fall below one half, one in ten below a tenth.
TEST(DeepSearchStatistics, FalseAlarmProbabilityIsHonestOnNoise) {
  const size_t period = 1070 * 4;
  int belowHalf = 0, belowTenth = 0;
  const int runs = 40;
  for (int seed = 0; seed < runs; ++seed) {
    std::mt19937_64 rng(static_cast<uint64_t>(seed));
    std::normal_distribution<float> gauss(0, static_cast<float>(std::sqrt(0.5)));
    SegmentCorrelations c;
    c.span = period;
    for (int s = 0; s < 12; ++s) {
      std::vector<ComplexF> row(period);
      for (ComplexF& v : row) v = {gauss(rng), gauss(rng)};
      c.values.push_back(row);
      c.centres.push_back((s + 0.5) * period);
    }
    AccumulatorSettings settings;
    settings.combine = seed % 2 ? 1 : 3;
    if (settings.combine > 1) settings.residualsHz = {-0.01, 0, 0.01};
    settings.samplesPerSecond = 480;
    AccumulatorBest best = Accumulate(c, settings);
    double p = FamilyFalseAlarm(best.logP, best.tries);
    belowHalf += p < 0.5;
    belowTenth += p < 0.1;
  }
  EXPECT_GE(belowHalf, runs / 4);
  EXPECT_LE(belowHalf, 3 * runs / 4);
  EXPECT_LE(belowTenth, runs / 4);
}

// A strong signal's own sidelobes (its code repeats in every bit, so a lag of a bit
// keeps a fifth of its power) are not taken for a band that holds something the noise
// model misses: the stronger the signal, the plainer its peak, however many periods
// are added coherently.
TEST(DeepSearchStatistics, AStrongerPatternIsNeverLessSignificant) {
  const DeepSearchPattern pattern;
  const std::vector<double>& reference = pattern.Reference();
  const size_t period = reference.size(), periods = 8, start = 1234;
  SegmentCorrelator correlator(pattern);
  AccumulatorSettings settings;
  settings.combine = static_cast<int>(periods);
  settings.samplesPerSecond = 480;
  settings.chipLagPower = pattern.ChipLagPower();
  // Amplitudes per sample against unit noise: E/N0 over the whole of it 11 to 31 dB.
  const double amplitudes[] = {0.02, 0.06, 0.2};
  double last = 0;
  for (double amplitude : amplitudes) {
    SCOPED_TRACE(amplitude);
    std::mt19937_64 rng(7);
    std::normal_distribution<float> gauss(0, static_cast<float>(std::sqrt(0.5)));
    std::vector<ComplexF> samples(period * periods);
    for (size_t n = 0; n < samples.size(); ++n)
      samples[n] = ComplexF(static_cast<float>(amplitude * reference[(n + period - start) % period]), 0) +
                   ComplexF(gauss(rng), gauss(rng));
    SegmentCorrelations rows = correlator.Correlate(samples, period);
    const AccumulatorBest best = Accumulate(rows, settings);
    EXPECT_EQ(best.timing, start);
    // The figure is the noise model's own: the sidelobes widened no fitted law.
    EXPECT_NEAR(best.logP, LogGammaSurvival(best.groups, best.sum), 1e-9 * std::abs(best.logP));
    EXPECT_LT(best.logP, last);
    last = best.logP;
  }
}

}  // namespace
}  // namespace emesig::dsp
