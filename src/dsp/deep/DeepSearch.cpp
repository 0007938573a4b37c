#include "dsp/deep/DeepSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <span>
#include <sstream>

#include "common/Rounding.h"
#include "dsp/core/BandShifter.h"
#include "dsp/core/BasebandFront.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearchAccumulator.h"
#include "dsp/deep/DeepSearchCorrelator.h"
#include "dsp/deep/DeepSearchLine.h"
#include "dsp/deep/DeepSearchPattern.h"

namespace emesig::dsp {

namespace {

// Frames read at a time: about a second of audio at the usual rates, enough to keep
// the filters' per-call cost small and the progress bar moving.
constexpr size_t kReadBlock = 1 << 16;
// Coarse chip clocks are tried this far apart; the rest is a slide of the timing.
constexpr double kClockStepPpm = 100.0;
// Spans shorter than the pattern, for a line spread by fading: a quarter and a
// sixteenth of it (2.2 s and 0.56 s).
constexpr int kShortSpans[] = {4, 16};
// Whole patterns added coherently on a line narrow enough to be fitted.
constexpr int kCombine[] = {1, 2, 4, 8};
// Residual carrier errors tried either side of the fitted line when patterns are
// combined, each a quarter of the combined span's bin apart: within a bin the loss
// is then at most an eighth of a bin's phase slip.
constexpr int kResidualSteps = 2;
constexpr double kResidualStepsPerBin = 4.0;
// The progress bar's shares: reading is about a fifth of a search, the lines a twentieth.
constexpr double kReadShare = 0.2;
constexpr double kLineShare = 0.05;

// The search's centre moved to 961.5 Hz (without an image, timing kept to the
// sample), ahead of the shared front end.
class ShiftedFront {
 public:
  ShiftedFront(double rate, double shiftHz) : front_(rate) {
    if (shiftHz != 0) shifter_ = std::make_unique<BandShifter>(rate, shiftHz);
  }
  void Push(const std::vector<double>& block) {
    if (!shifter_) return front_.Push(std::span<const double>(block));
    shifted_.clear();
    shifter_->Push(block, shifted_);
    front_.Push(std::span<const double>(shifted_));
  }
  std::vector<Complex> Finish() {
    if (shifter_) {
      shifted_.clear();
      shifter_->Flush(shifted_);
      front_.Push(std::span<const double>(shifted_));
    }
    return front_.Finish();
  }

 private:
  BasebandFront front_;
  std::unique_ptr<BandShifter> shifter_;
  std::vector<double> shifted_;
};

// The recording (up to its limit) as complex baseband.
std::vector<Complex> ReadBaseband(AudioReader& reader, double limitSeconds, double shiftHz,
                                  DeepSearchResult& result, Progress& progress) {
  result.inputRate = reader.Rate();
  int64_t limit = limitSeconds > 0 ? static_cast<int64_t>(limitSeconds * reader.Rate()) : INT64_MAX;
  int64_t expected = reader.Frames() > 0 ? std::min(reader.Frames(), limit) : 0;
  ShiftedFront front(reader.Rate(), shiftHz);
  std::vector<double> block;
  int64_t taken = 0;
  while (taken < limit) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    if (static_cast<int64_t>(block.size()) > limit - taken) block.resize(static_cast<size_t>(limit - taken));
    taken += static_cast<int64_t>(block.size());
    front.Push(block);
    if (expected > 0)
      progress.Update(kReadShare * static_cast<double>(taken) / static_cast<double>(expected), "reading");
  }
  result.seconds = static_cast<double>(taken) / reader.Rate();
  return front.Finish();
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

// What every try shares: the pattern, its correlator and the clocks.
struct Plan {
  DeepSearchPattern pattern;
  SegmentCorrelator correlator{pattern};
  size_t period = static_cast<size_t>(pattern.Samples());
  double samplesPerSecond = DeepSearchPattern::kSamplesPerChip / kChipSeconds;
  double patternSeconds = static_cast<double>(period) / samplesPerSecond;
  std::vector<double> clocks;
  double fineHalf = 0;  // relative fine clock error tried either side of each coarse one

  explicit Plan(double clockPpm)
      : clocks(CoarseClocks(clockPpm)),
        fineHalf((clockPpm < kClockStepPpm ? clockPpm : kClockStepPpm / 2) * 1e-6) {}
};

// The best tries so far, and how many were made.
struct Tally {
  Best best;
  Best plain;  // the best without the line as reference, which measures C/N0
  double tries = 0;

  void Consider(const SegmentCorrelations& corr, const AccumulatorSettings& acc, const DeepLine& line,
                double ppm, double spanSeconds, bool referenced) {
    AccumulatorBest b = Accumulate(corr, acc);
    tries += b.tries;
    if (b.groups == 0) return;
    Best candidate{b, line, ppm, spanSeconds, referenced, true};
    if (!best.any || b.logP < best.acc.logP) best = candidate;
    if (!referenced && (!plain.any || b.logP < plain.acc.logP)) plain = candidate;
  }
};

// Whole patterns added coherently: always one at a time; more on a fitted line,
// which keeps its phase over the whole recording, up to all of it at once.
std::vector<int> Combines(const DeepLine& line, size_t segments) {
  const int all = static_cast<int>(segments);
  std::vector<int> combines(std::begin(kCombine), std::end(kCombine));
  if (line.refined && segments > static_cast<size_t>(kCombine[std::size(kCombine) - 1]))
    combines.push_back(all);
  std::erase_if(combines, [&](int combine) {
    return combine > 1 && (!line.refined || segments < static_cast<size_t>(2 * combine)) && combine != all;
  });
  return combines;
}

std::vector<double> Residuals(int combine, double patternSeconds) {
  if (combine <= 1) return {0};
  double step = 1 / (kResidualStepsPerBin * combine * patternSeconds);
  std::vector<double> residuals;
  for (int r = -kResidualSteps; r <= kResidualSteps; ++r) residuals.push_back(r * step);
  return residuals;
}

// Every try on one line at one coarse clock: whole patterns (combined), the short
// spans, then the line as phase reference over the whole recording.
void SearchClock(Plan& plan, const std::vector<Complex>& turned, const DeepLine& line, double ppm,
                 Tally& tally) {
  std::vector<Complex> samples = ChipSamples(turned, ppm, false);
  AccumulatorSettings acc;
  acc.fineClockHalfWidth = plan.fineHalf;
  acc.samplesPerSecond = plan.samplesPerSecond;
  SegmentCorrelations whole = plan.correlator.Correlate(samples, plan.period);
  for (int combine : Combines(line, whole.values.size())) {
    acc.combine = combine;
    acc.residualsHz = Residuals(combine, plan.patternSeconds);
    tally.Consider(whole, acc, line, ppm, combine * plan.patternSeconds, false);
  }
  acc.combine = 1;
  acc.residualsHz = {0};
  for (int divide : kShortSpans) {
    size_t span = plan.period / static_cast<size_t>(divide);
    tally.Consider(plan.correlator.Correlate(samples, span), acc, line, ppm,
                   static_cast<double>(span) / plan.samplesPerSecond, false);
  }
  SegmentCorrelations referenced = plan.correlator.Correlate(ChipSamples(turned, ppm, true), plan.period);
  acc.combine = static_cast<int>(referenced.values.size());
  tally.Consider(referenced, acc, line, ppm,
                 static_cast<double>(referenced.values.size()) * plan.patternSeconds, true);
}

Tally SearchLines(const std::vector<Complex>& baseband, const std::vector<DeepLine>& lines, Plan& plan,
                  Progress& progress) {
  Tally tally;
  const double start = kReadShare + kLineShare;
  size_t steps = lines.size() * plan.clocks.size(), done = 0;
  for (const DeepLine& line : lines) {
    std::vector<Complex> turned = TurnBack(baseband, line.offsetHz, line.driftHzPerSec);
    for (double ppm : plan.clocks) {
      SearchClock(plan, turned, line, ppm, tally);
      progress.Update(start + (1 - start) * static_cast<double>(++done) / static_cast<double>(steps),
                      "pattern search");
    }
  }
  return tally;
}

// The best try's carrier, drift, clock and timing, the search's own centre added back.
void BestTry(const Tally& tally, const Plan& plan, double shiftHz, double driftCentre,
             DeepSearchResult& result) {
  const Best& best = tally.best;
  const AccumulatorBest& a = best.acc;
  result.statistic = (a.sum - a.groups) / std::sqrt(a.groups);
  result.offsetHz = shiftHz + best.line.offsetHz + a.residualHz;
  result.carrierHz = kNominalCarrier + result.offsetHz;
  result.driftHzPerMin = (driftCentre + best.line.driftHzPerSec) * 60;
  result.clockPpm = best.coarsePpm + a.fineClock * 1e6;
  result.patternStartSeconds =
      static_cast<double>(a.timing) / plan.samplesPerSecond * (1 + result.clockPpm * 1e-6);
  result.coherentSeconds = best.spanSeconds;
  result.groups = static_cast<int>(a.groups);
  result.lineDeflection = best.line.deflection;
  result.lineReferenced = best.referenced;
}

// Each span's excess power over noise is its energy over N0; the reversals hold
// the half of the power not in the line (less the pattern's small mean).
void SignalLevels(const Tally& tally, const DeepSearchPattern& pattern, DeepSearchResult& result) {
  const Best& plain = tally.plain;
  double rho = plain.any ? plain.acc.sum / plain.acc.groups - 1 : 0;
  if (result.detected && rho > 0) {
    double mean = 0;
    for (double s : pattern.ChipSigns()) mean += s;
    mean /= pattern.Chips();
    double modulated = rho / plain.spanSeconds;
    result.cn0Known = true;
    result.cn0DbHz = 10 * std::log10(modulated / (0.5 * (1 - mean * mean)));
    result.snrDb2500 = result.cn0DbHz - 10 * std::log10(kNoiseBandwidthHz);
  }
  if (result.statistic > 0 && result.lineDeflection > 0) {
    result.gainKnown = true;
    result.correlationGainDb = 10 * std::log10(result.statistic / result.lineDeflection);
  }
}

}  // namespace

DeepSearchResult DeepSearch(AudioReader& reader, const DeepSearchSettings& settings, Progress& progress) {
  DeepSearchResult result;
  result.file = reader.Name();
  const double shiftHz = settings.centreHz - kSearchCentreHz;
  std::vector<Complex> baseband = ReadBaseband(reader, settings.durationSeconds, shiftHz, result, progress);
  const double driftCentre = settings.driftCentreHzPerMin / 60;
  if (driftCentre != 0) baseband = TurnBack(baseband, 0, driftCentre);
  progress.Update(kReadShare, "carrier lines");
  DeepLineSettings lineSettings;
  lineSettings.halfWidthHz = settings.halfWidthHz;
  lineSettings.maxDriftHzPerMin = settings.maxDriftHzPerMin;
  std::vector<DeepLine> lines = FindLines(baseband, lineSettings);

  Plan plan(settings.clockPpm);
  Tally tally = SearchLines(baseband, lines, plan, progress);
  progress.Done();

  result.hypotheses = tally.tries;
  if (!tally.best.any) return result;
  result.tried = true;
  result.falseAlarmLog10 = FamilyFalseAlarmLog10(tally.best.acc.logP, tally.tries);
  result.detected = result.FalseAlarmProbability() <= settings.falseAlarm;
  BestTry(tally, plan, shiftHz, driftCentre, result);
  SignalLevels(tally, plan.pattern, result);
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

using Json = nlohmann::ordered_json;

// v to `digits` significant digits, as %g shows it: a whole number below 10^digits
// is written without a point, so it is an integer in the document.
Json Significant(long double v, int digits) {
  if (v == 0 || !std::isfinite(v)) return v == 0 ? Json(0) : Json(nullptr);
  long double exponent = std::floor(std::log10(std::fabs(v)));
  long double scale = std::pow(10.0L, digits - 1 - exponent);
  long double kept = std::round(v * scale);
  if (std::fabs(kept) >= std::pow(10.0L, digits)) {  // rounding carried into a new digit
    scale /= 10;
    kept = std::round(v * scale);
  }
  const long double shown = kept / scale;
  if (shown == std::floor(shown) && std::fabs(shown) < std::pow(10.0L, digits))
    return Json(static_cast<int64_t>(shown));
  return Json(static_cast<double>(shown));
}

// The false-alarm chance from its logarithm, which may lie far below a double's range
// (it then reads as the nearest a double holds, as FormatProbability's text would).
Json Probability(double log10p) {
  if (std::isnan(log10p)) return nullptr;
  if (std::isinf(log10p)) return log10p < 0 ? Json(0) : Json(nullptr);
  return Significant(std::pow(10.0L, static_cast<long double>(log10p)), 3);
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

Json DeepJson(const DeepSearchResult& r) {
  // Without a try the best try's figures were never measured.
  auto number = [&r](double v, int decimals) {
    return r.tried && std::isfinite(v) ? Json(RoundedAsShown(v, decimals)) : Json(nullptr);
  };
  auto known = [&number](bool measured, double v, int decimals) {
    return measured ? number(v, decimals) : Json(nullptr);
  };
  return {{"detected", r.detected},
          {"statistic", number(r.statistic, 3)},
          {"false_alarm_probability", Probability(r.falseAlarmLog10)},
          {"hypotheses", Significant(r.hypotheses, 3)},
          {"seconds", RoundedAsShown(r.seconds, 2)},
          {"offset_hz", number(r.offsetHz, 4)},
          {"carrier_hz", number(r.carrierHz, 4)},
          {"drift_hz_per_min", number(r.driftHzPerMin, 4)},
          {"clock_ppm", number(r.clockPpm, 1)},
          {"pattern_start_s", number(r.patternStartSeconds, 4)},
          {"coherent_s", number(r.coherentSeconds, 3)},
          {"line_referenced", r.lineReferenced},
          {"groups", r.groups},
          {"cn0_dbhz", known(r.cn0Known, r.cn0DbHz, 2)},
          {"snr_db_2500", known(r.cn0Known, r.snrDb2500, 2)},
          {"line_sigma", number(r.lineDeflection, 3)},
          {"correlation_gain_db", known(r.gainKnown, r.correlationGainDb, 2)}};
}

}  // namespace emesig::dsp
