#include "dsp/deep/DeepSearch.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>

#include "dsp/core/BandShifter.h"
#include "dsp/core/Downconverter.h"
#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearchAccumulator.h"
#include "dsp/deep/DeepSearchCorrelator.h"
#include "dsp/deep/DeepSearchLine.h"
#include "dsp/deep/DeepSearchPattern.h"

namespace emesig::dsp {

namespace {

constexpr size_t kReadBlock = 1 << 16;
// Coarse chip clocks are tried this far apart; the rest is a slide of the timing.
constexpr double kClockStepPpm = 100.0;
// Spans shorter than the pattern, for a line spread by fading: a quarter and a
// sixteenth of it (2.2 s and 0.56 s).
constexpr int kShortSpans[] = {4, 16};
// Whole patterns added coherently on a line narrow enough to be fitted.
constexpr int kCombine[] = {1, 2, 4, 8};
constexpr int kResidualSteps = 2;

// The recording as complex baseband, the search's centre moved to 961.5 Hz first
// (without an image, timing kept to the sample).
std::vector<Complex> ReadBaseband(AudioReader& reader, double limitSeconds, double shiftHz,
                                  DeepSearchResult& result, Progress& progress) {
  result.inputRate = reader.Rate();
  int64_t limit = limitSeconds > 0 ? static_cast<int64_t>(limitSeconds * reader.Rate()) : INT64_MAX;
  int64_t expected = reader.Frames() > 0 ? std::min(reader.Frames(), limit) : 0;
  Resampler resampler(reader.Rate(), kSourceRate);
  Downconverter down;
  std::unique_ptr<BandShifter> shifter;
  if (shiftHz != 0) shifter = std::make_unique<BandShifter>(reader.Rate(), shiftHz);
  std::vector<Complex> baseband;
  std::vector<double> block, shifted, resampled;
  int64_t taken = 0;
  while (taken < limit) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    if (static_cast<int64_t>(block.size()) > limit - taken) block.resize(static_cast<size_t>(limit - taken));
    taken += static_cast<int64_t>(block.size());
    if (shifter) {
      shifted.clear();
      shifter->Push(block, shifted);
      block.swap(shifted);
    }
    resampled.clear();
    resampler.Process(block, resampled);
    down.Process(resampled, baseband);
    if (expected > 0)
      progress.Update(0.2 * static_cast<double>(taken) / static_cast<double>(expected), "reading");
  }
  resampled.clear();
  if (shifter) {
    block.clear();
    shifter->Flush(block);
    resampler.Process(block, resampled);
  }
  resampler.Flush(resampled);
  down.Process(resampled, baseband);
  down.Flush(baseband);
  result.seconds = static_cast<double>(taken) / reader.Rate();
  return baseband;
}

std::vector<double> CoarseClocks(double ppm) {
  std::vector<double> clocks{0};
  for (double c = kClockStepPpm; c <= ppm + 1e-9; c += kClockStepPpm) {
    clocks.push_back(c);
    clocks.push_back(-c);
  }
  return clocks;
}

struct Best {
  AccumulatorBest acc;
  DeepLine line;
  double coarsePpm = 0;
  double spanSeconds = 0;
  bool referenced = false;
  bool any = false;
};

}  // namespace

DeepSearchResult DeepSearch(AudioReader& reader, const DeepSearchSettings& settings, Progress& progress) {
  DeepSearchResult result;
  result.file = reader.Name();
  const double shiftHz = settings.centreHz - kSearchCentreHz;
  std::vector<Complex> baseband = ReadBaseband(reader, settings.durationSeconds, shiftHz, result, progress);
  const double driftCentre = settings.driftCentreHzPerMin / 60;
  if (driftCentre != 0) baseband = TurnBack(baseband, 0, driftCentre);
  progress.Update(0.2, "carrier lines");
  DeepLineSettings lineSettings;
  lineSettings.halfWidthHz = settings.halfWidthHz;
  lineSettings.maxDriftHzPerMin = settings.maxDriftHzPerMin;
  std::vector<DeepLine> lines = FindLines(baseband, lineSettings);

  DeepSearchPattern pattern;
  SegmentCorrelator correlator(pattern);
  const size_t period = static_cast<size_t>(pattern.Samples());
  const double samplesPerSecond = DeepSearchPattern::kSamplesPerChip / kChipSeconds;
  const double patternSeconds = static_cast<double>(period) / samplesPerSecond;
  std::vector<double> clocks = CoarseClocks(settings.clockPpm);
  double fineHalf = (settings.clockPpm < kClockStepPpm ? settings.clockPpm : kClockStepPpm / 2) * 1e-6;

  Best best, plain;  // plain: the best without the line as reference, which measures C/N0
  double tries = 0;
  size_t steps = lines.size() * clocks.size(), done = 0;
  for (const DeepLine& line : lines) {
    std::vector<Complex> turned = TurnBack(baseband, line.offsetHz, line.driftHzPerSec);
    for (double ppm : clocks) {
      std::vector<Complex> samples = ChipSamples(turned, ppm, false);
      auto consider = [&](const SegmentCorrelations& corr, const AccumulatorSettings& acc, double spanSeconds,
                          bool referenced) {
        AccumulatorBest b = Accumulate(corr, acc);
        tries += b.tries;
        if (b.groups == 0) return;
        Best candidate{b, line, ppm, spanSeconds, referenced, true};
        if (!best.any || b.logP < best.acc.logP) best = candidate;
        if (!referenced && (!plain.any || b.logP < plain.acc.logP)) plain = candidate;
      };
      AccumulatorSettings acc;
      acc.fineClockHalfWidth = fineHalf;
      acc.samplesPerSecond = samplesPerSecond;
      SegmentCorrelations whole = correlator.Correlate(samples, period);
      // A fitted line keeps its phase over the whole recording: all of it coherent too.
      std::vector<int> combines(std::begin(kCombine), std::end(kCombine));
      if (line.refined && whole.values.size() > static_cast<size_t>(kCombine[std::size(kCombine) - 1]))
        combines.push_back(static_cast<int>(whole.values.size()));
      for (int combine : combines) {
        if (combine > 1 && (!line.refined || whole.values.size() < static_cast<size_t>(2 * combine)) &&
            combine != static_cast<int>(whole.values.size()))
          continue;
        acc.combine = combine;
        acc.residualsHz = {0};
        if (combine > 1) {
          double step = 1 / (4.0 * combine * patternSeconds);
          acc.residualsHz.clear();
          for (int r = -kResidualSteps; r <= kResidualSteps; ++r) acc.residualsHz.push_back(r * step);
        }
        consider(whole, acc, combine * patternSeconds, false);
      }
      acc.combine = 1;
      acc.residualsHz = {0};
      for (int divide : kShortSpans) {
        size_t span = period / static_cast<size_t>(divide);
        consider(correlator.Correlate(samples, span), acc, static_cast<double>(span) / samplesPerSecond,
                 false);
      }
      // The line as phase reference: one coherent sum over the whole recording.
      SegmentCorrelations referenced = correlator.Correlate(ChipSamples(turned, ppm, true), period);
      acc.combine = static_cast<int>(referenced.values.size());
      consider(referenced, acc, static_cast<double>(referenced.values.size()) * patternSeconds, true);
      progress.Update(0.25 + 0.75 * static_cast<double>(++done) / static_cast<double>(steps),
                      "pattern search");
    }
  }
  progress.Done();

  result.hypotheses = tries;
  if (!best.any) return result;
  result.tried = true;
  const AccumulatorBest& a = best.acc;
  result.falseAlarmLog10 = FamilyFalseAlarmLog10(a.logP, tries);
  result.detected = result.FalseAlarmProbability() <= settings.falseAlarm;
  result.statistic = (a.sum - a.groups) / std::sqrt(a.groups);
  result.offsetHz = shiftHz + best.line.offsetHz + a.residualHz;
  result.carrierHz = kNominalCarrier + result.offsetHz;
  result.driftHzPerMin = (driftCentre + best.line.driftHzPerSec) * 60;
  result.clockPpm = best.coarsePpm + a.fineClock * 1e6;
  result.patternStartSeconds =
      static_cast<double>(a.timing) / samplesPerSecond * (1 + result.clockPpm * 1e-6);
  result.coherentSeconds = best.spanSeconds;
  result.groups = static_cast<int>(a.groups);
  result.lineDeflection = best.line.deflection;
  // Each span's excess power over noise is its energy over N0; the reversals hold
  // the half of the power not in the line (less the pattern's small mean).
  result.lineReferenced = best.referenced;
  double rho = plain.any ? plain.acc.sum / plain.acc.groups - 1 : 0;
  if (result.detected && rho > 0) {
    double mean = 0;
    for (double s : pattern.ChipSigns()) mean += s;
    mean /= pattern.Chips();
    double modulated = rho / plain.spanSeconds;
    result.cn0Known = true;
    result.cn0DbHz = 10 * std::log10(modulated / (0.5 * (1 - mean * mean)));
    result.snrDb2500 = result.cn0DbHz - 10 * std::log10(2500.0);
  }
  if (result.statistic > 0 && result.lineDeflection > 0) {
    result.gainKnown = true;
    result.correlationGainDb = 10 * std::log10(result.statistic / result.lineDeflection);
  }
  return result;
}

namespace {

std::string Fixed(double v, int decimals) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(decimals) << v;
  return out.str();
}

std::string ThreeDigits(double p) {
  std::ostringstream out;
  out << std::setprecision(3) << p;
  return out.str();
}

}  // namespace

std::string FormatDeepReport(const DeepSearchResult& r) {
  std::ostringstream out;
  out << "deep search of " << Fixed(r.seconds, 1) << " s: " << (r.detected ? "DETECTED" : "not detected");
  if (!r.tried) {
    out << ": the recording is too short for a single try\n";
    return out.str();
  }
  out << ", statistic " << Fixed(r.statistic, 2) << " sigma, false-alarm probability "
      << FormatProbability(r.falseAlarmLog10, 3) << " over " << ThreeDigits(r.hypotheses) << " hypotheses\n";
  out << "best try: carrier " << Fixed(r.carrierHz, 3) << " Hz (offset " << Fixed(r.offsetHz, 3)
      << " Hz), drift " << Fixed(r.driftHzPerMin, 3) << " Hz/min, chip clock " << Fixed(r.clockPpm, 1)
      << " ppm, R starts at " << Fixed(r.patternStartSeconds, 3) << " s (every 8.90 s)\n";
  if (r.lineReferenced)
    out << "coherent over " << Fixed(r.coherentSeconds, 2)
        << " s against the carrier line as phase reference\n";
  else
    out << "coherent over " << Fixed(r.coherentSeconds, 2) << " s, " << r.groups << " spans added in power\n";
  if (r.cn0Known)
    out << "C/N0 " << Fixed(r.cn0DbHz, 1) << " dB-Hz (SNR " << Fixed(r.snrDb2500, 1) << " dB in 2500 Hz)\n";
  out << "carrier line alone " << Fixed(r.lineDeflection, 2) << " sigma";
  if (r.gainKnown) out << ", correlation gain over it " << Fixed(r.correlationGainDb, 1) << " dB";
  out << "\n";
  return out.str();
}

std::string FormatDeepJson(const DeepSearchResult& r) {
  std::ostringstream out;
  // Without a try the best try's figures were never measured.
  auto number = [&r](double v, int decimals) {
    return r.tried && std::isfinite(v) ? Fixed(v, decimals) : std::string("null");
  };
  out << "{\"detected\": " << (r.detected ? "true" : "false") << ", \"statistic\": " << number(r.statistic, 3)
      << ", \"false_alarm_probability\": "
      << (std::isnan(r.falseAlarmLog10) ? "null" : FormatProbability(r.falseAlarmLog10, 3))
      << ", \"hypotheses\": " << ThreeDigits(r.hypotheses) << ", \"seconds\": " << Fixed(r.seconds, 2)
      << ", \"offset_hz\": " << number(r.offsetHz, 4) << ", \"carrier_hz\": " << number(r.carrierHz, 4)
      << ", \"drift_hz_per_min\": " << number(r.driftHzPerMin, 4)
      << ", \"clock_ppm\": " << number(r.clockPpm, 1)
      << ", \"pattern_start_s\": " << number(r.patternStartSeconds, 4)
      << ", \"coherent_s\": " << number(r.coherentSeconds, 3)
      << ", \"line_referenced\": " << (r.lineReferenced ? "true" : "false") << ", \"groups\": " << r.groups
      << ", \"cn0_dbhz\": " << (r.cn0Known ? number(r.cn0DbHz, 2) : "null")
      << ", \"snr_db_2500\": " << (r.cn0Known ? number(r.snrDb2500, 2) : "null")
      << ", \"line_sigma\": " << number(r.lineDeflection, 3)
      << ", \"correlation_gain_db\": " << (r.gainKnown ? number(r.correlationGainDb, 2) : "null") << "}\n";
  return out.str();
}

}  // namespace emesig::dsp
