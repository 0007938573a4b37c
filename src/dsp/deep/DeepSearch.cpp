#include "dsp/deep/DeepSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <numbers>
#include <span>
#include <sstream>

#include "common/Rounding.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearchAccumulator.h"
#include "dsp/deep/DeepSearchCorrelator.h"
#include "dsp/deep/DeepSearchFront.h"
#include "dsp/deep/DeepSearchLine.h"
#include "dsp/deep/DeepSearchPattern.h"
#include "dsp/deep/DeepSearchWorkers.h"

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
// The decoys, searched on the best try alone, take about a hundredth.
constexpr double kDecoyShare = 0.01;
// Past 30 sigma erfc's result nears the smallest double; the tail's asymptotic form,
// to its second term, is then exact to 1e-5.
constexpr double kErfcReach = 30;
// Bisections of the Gaussian sigmas of a chance: 60 halve any bracket below 1e-15 of it.
constexpr int kSigmaBisections = 60;

// The recording (up to its limit) as complex baseband.
std::vector<Complex> ReadBaseband(AudioReader& reader, double limitSeconds, double shiftHz,
                                  DeepBaseband& result, Progress& progress) {
  result.inputRate = reader.Rate();
  int64_t limit = limitSeconds > 0 ? static_cast<int64_t>(limitSeconds * reader.Rate()) : INT64_MAX;
  int64_t expected = reader.Frames() > 0 ? std::min(reader.Frames(), limit) : 0;
  DeepSearchFront front(reader.Rate(), shiftHz);
  std::vector<double> block;
  int64_t taken = 0;
  while (taken < limit) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    if (static_cast<int64_t>(block.size()) > limit - taken) block.resize(static_cast<size_t>(limit - taken));
    taken += static_cast<int64_t>(block.size());
    front.Push(std::span<const double>(block));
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

// How one try was made: which line, clock and spans, so the decoys can be searched
// exactly as it was.
struct TryShape {
  size_t line = 0;
  double ppm = 0;
  size_t span = 0;  // samples per segment
  int combine = 1;
  bool referenced = false;  // the carrier line as phase reference
};

struct Best {
  AccumulatorBest acc;
  TryShape shape;
  double spanSeconds = 0;
  bool any = false;
};

// What every try shares: the pattern, its correlator and the clocks. Each worker
// holds its own (the correlator's FFT is its scratch).
struct Plan {
  DeepSearchPattern pattern;
  SegmentCorrelator correlator{pattern};
  std::vector<double> lagPower = pattern.ChipLagPower();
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

  void Consider(SegmentRows& corr, const AccumulatorSettings& acc, const TryShape& shape,
                double spanSeconds) {
    Offer({Accumulate(corr, acc), shape, spanSeconds, true});
  }
  void Offer(const Best& candidate) {
    tries += candidate.acc.tries;
    if (candidate.acc.groups == 0) return;
    if (!best.any || candidate.acc.logP < best.acc.logP) best = candidate;
    if (!candidate.shape.referenced && (!plain.any || candidate.acc.logP < plain.acc.logP)) plain = candidate;
  }
  // Another tally's tries after this one's: merged in a fixed order, the search's
  // result is the same on any number of threads.
  void Merge(const Tally& later) {
    double before = tries;
    if (later.best.any) Offer(later.best);
    if (later.plain.any && later.plain.acc.logP > later.best.acc.logP) Offer(later.plain);
    tries = before + later.tries;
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

AccumulatorSettings AccumulatorFor(const Plan& plan, const TryShape& shape, size_t segments) {
  AccumulatorSettings acc;
  acc.fineClockHalfWidth = plan.fineHalf;
  acc.samplesPerSecond = plan.samplesPerSecond;
  acc.chipLagPower = plan.lagPower;
  acc.combine = shape.referenced ? static_cast<int>(segments) : shape.combine;
  acc.residualsHz = shape.referenced ? std::vector<double>{0} : Residuals(shape.combine, plan.patternSeconds);
  return acc;
}

// Every try on one line at one coarse clock: whole patterns (combined), the short
// spans (each segment correlated once, as the sums reach it), then the line as phase
// reference over the whole recording.
void SearchClock(Plan& plan, const std::vector<Complex>& baseband, const DeepLine& line, TryShape shape,
                 Tally& tally) {
  // The quarter-chip sums are summed again for the phase reference rather than held
  // through the tries between: a search holds one recording's worth on each thread.
  auto sums = [&] { return QuarterChipSums(baseband, line.offsetHz, line.driftHzPerSec, shape.ppm); };
  {
    const std::vector<ComplexF> samples = LineRemoved(sums(), false);
    shape.span = plan.period;
    SegmentCorrelations whole = plan.correlator.Correlate(samples, plan.period);
    for (int combine : Combines(line, whole.Count())) {
      shape.combine = combine;
      tally.Consider(whole, AccumulatorFor(plan, shape, whole.Count()), shape, combine * plan.patternSeconds);
    }
    shape.combine = 1;
    for (int divide : kShortSpans) {
      shape.span = plan.period / static_cast<size_t>(divide);
      CorrelatedOnDemand part(plan.correlator, samples, shape.span);
      tally.Consider(part, AccumulatorFor(plan, shape, part.Count()), shape,
                     static_cast<double>(shape.span) / plan.samplesPerSecond);
    }
  }
  shape.span = plan.period;
  shape.referenced = true;
  // One residual: each segment is read once, so none is kept.
  const std::vector<ComplexF> turned = LineRemoved(sums(), true);
  CorrelatedOnDemand referenced(plan.correlator, turned, plan.period);
  tally.Consider(referenced, AccumulatorFor(plan, shape, referenced.Count()), shape,
                 static_cast<double>(referenced.Count()) * plan.patternSeconds);
}

// Every coarse clock on every line, the (line, clock) pairs shared out among the
// threads, each turning the baseband back along its line as it reads it; their
// tallies merged in order.
Tally SearchLines(const std::vector<Complex>& baseband, const std::vector<DeepLine>& lines,
                  const DeepSearchSettings& settings, Progress& progress) {
  const int threads = SearchThreads(settings.threads);
  const std::vector<double> clocks = CoarseClocks(settings.clockPpm);
  std::vector<std::unique_ptr<Plan>> plans(static_cast<size_t>(threads));
  std::vector<Tally> tallies(lines.size() * clocks.size());
  RunJobs(
      tallies.size(), threads,
      [&](int worker, size_t job) {
        std::unique_ptr<Plan>& plan = plans[static_cast<size_t>(worker)];
        if (!plan) plan = std::make_unique<Plan>(settings.clockPpm);
        TryShape shape;
        shape.line = job / clocks.size();
        shape.ppm = clocks[job % clocks.size()];
        SearchClock(*plan, baseband, lines[shape.line], shape, tallies[job]);
      },
      progress, kReadShare + kLineShare, 1 - kReadShare - kLineShare - kDecoyShare, "pattern search");
  Tally tally;
  for (const Tally& t : tallies) tally.Merge(t);
  return tally;
}

// Lines nearer than this are one: a fit moves a track by less.
constexpr double kSameLineHz = 0.05;

// The lines searched in full, and the fitted lines only weighed by their pattern,
// all indexed as the tallies' tries are: the searched ones first.
struct LineChoice {
  std::vector<DeepLine> lines;
  size_t searched = 0;
  Tally screened;  // the weighing's tries, every one counted
};

// How much a fitted line's carrier and its pattern say together: the line's own
// fitted power (what noise's single bin exceeds with chance exp(-fit)) up to what
// noise reaches fitted anywhere, and -ln of the chance of its pattern's best whole-
// recording try. A line above noise's best is plainly a line, and a birdie's much
// stronger one says no more of emesig than that.
double JointEvidence(const DeepLine& line, const Tally& pattern) {
  const double carrier = line.fit - std::max(0.0, line.excess);
  return carrier + (pattern.best.any ? -pattern.best.acc.logP : 0);
}

// Every fitted line no plainer than noise's weighed by the pattern it carries: at
// every coarse clock the reversals correlated over whole patterns and added
// coherently over the whole recording, the one try a narrow line allows at its most
// sensitive. The line where carrier and pattern together say most is searched in
// full beside the lines found: at -44 dB the carrier alone does not yet stand out of
// the noise lines fitted, its pattern beside it does.
LineChoice ChooseLines(const std::vector<Complex>& baseband, const DeepLines& found,
                       const DeepSearchSettings& settings, Progress& progress) {
  const std::vector<DeepLine>& fitted = found.weighed;
  std::vector<Tally> weighed(fitted.size());
  const int threads = SearchThreads(settings.threads);
  std::vector<std::unique_ptr<Plan>> plans(static_cast<size_t>(threads));
  RunJobs(
      fitted.size(), threads,
      [&](int worker, size_t job) {
        std::unique_ptr<Plan>& plan = plans[static_cast<size_t>(worker)];
        if (!plan) plan = std::make_unique<Plan>(settings.clockPpm);
        const DeepLine& line = fitted[job];
        for (double ppm : plan->clocks) {
          TryShape shape;
          shape.ppm = ppm;
          shape.span = plan->period;
          const std::vector<ComplexF> samples =
              LineRemoved(QuarterChipSums(baseband, line.offsetHz, line.driftHzPerSec, ppm), false);
          SegmentCorrelations whole = plan->correlator.Correlate(samples, plan->period);
          shape.combine = static_cast<int>(std::max<size_t>(1, whole.Count()));
          weighed[job].Consider(whole, AccumulatorFor(*plan, shape, whole.Count()), shape,
                                shape.combine * plan->patternSeconds);
        }
      },
      progress, kReadShare, kLineShare, "weighing lines");
  size_t chosen = 0;
  for (size_t j = 1; j < fitted.size(); ++j)
    if (JointEvidence(fitted[j], weighed[j]) > JointEvidence(fitted[chosen], weighed[chosen])) chosen = j;
  LineChoice choice;
  choice.lines = found.searched;
  const bool searched =
      chosen < fitted.size() && std::any_of(choice.lines.begin(), choice.lines.end(), [&](const DeepLine& l) {
        return std::abs(l.offsetHz - fitted[chosen].offsetHz) < kSameLineHz;
      });
  if (chosen < fitted.size() && !searched) choice.lines.push_back(fitted[chosen]);
  choice.searched = choice.lines.size();
  // Every weighing's tries count, the chosen line's too (its full search repeats
  // them: a few percent of the tries counted twice, which errs high).
  for (size_t j = 0; j < fitted.size(); ++j) {
    for (Best* b : {&weighed[j].best, &weighed[j].plain}) b->shape.line = choice.lines.size();
    choice.lines.push_back(fitted[j]);
    choice.screened.Merge(weighed[j]);
  }
  return choice;
}

// The decoys searched exactly as the best try was, over every timing, fine clock and
// residual of it: their best beside emesig's.
struct DecoyOutcome {
  std::vector<double> falseAlarmLog10;  // each decoy's, over the tries of the best try's shape
  double bestStatistic = 0;
  double bestLogP = 0;
  double ownLog10 = 0;  // emesig's over the same tries
};

// Lags either side of emesig's predicted timing in each segment where its pattern is
// looked for before it is taken out: the fine clock rounds to a sample.
constexpr long kTakenOutReach = 1;

// The recording less emesig's pattern as the best try found it: in each segment of the
// try's span, the pattern at its timing (slid by the fine clock) scaled by its least-
// squares amplitude there. The decoys share emesig's framing, so at timings off its
// own they still take a share of a strong signal, and the longer the recording the
// more: an hour at -36 dB lifted them until the calibration took emesig's chance from
// 1e-160 to 1e-41. Taken out, what the decoys measure is the band without emesig;
// on noise, one amplitude in a segment of thousands of samples changes nothing.
std::vector<ComplexF> EmesigTakenOut(std::vector<ComplexF> samples, const Plan& plan,
                                     const AccumulatorBest& best, size_t span) {
  const std::vector<double>& reference = plan.pattern.Reference();
  const long period = static_cast<long>(plan.period);
  for (size_t first = 0, k = 0; span > 0 && first + span <= samples.size(); first += span, ++k) {
    const long predicted =
        static_cast<long>(best.timing) +
        std::lround(best.fineClock * (static_cast<double>(k) + 0.5) * static_cast<double>(span));
    Complex bestShared{};
    double bestOwn = 0;
    long bestLag = predicted;
    for (long lag = predicted - kTakenOutReach; lag <= predicted + kTakenOutReach; ++lag) {
      Complex shared{};
      double own = 0;
      for (size_t n = first; n < first + span; ++n) {
        const double r =
            reference[static_cast<size_t>(((static_cast<long>(n) - lag) % period + period) % period)];
        shared += Complex(samples[n]) * r;
        own += r * r;
      }
      if (own > 0 && (bestOwn == 0 || std::norm(shared) / own > std::norm(bestShared) / bestOwn)) {
        bestShared = shared;
        bestOwn = own;
        bestLag = lag;
      }
    }
    if (!(bestOwn > 0)) continue;
    const Complex amplitude = bestShared / bestOwn;
    for (size_t n = first; n < first + span; ++n) {
      const double r =
          reference[static_cast<size_t>(((static_cast<long>(n) - bestLag) % period + period) % period)];
      const Complex v = Complex(samples[n]) - amplitude * r;
      samples[n] = ComplexF(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
  }
  return samples;
}

DecoyOutcome SearchDecoys(const std::vector<Complex>& baseband, const std::vector<DeepLine>& lines,
                          const Tally& tally, const DeepSearchSettings& settings, Progress& progress) {
  const TryShape& shape = tally.best.shape;
  const DeepLine& line = lines[shape.line];
  const Plan plan(settings.clockPpm);
  const std::vector<ComplexF> samples = EmesigTakenOut(
      LineRemoved(QuarterChipSums(baseband, line.offsetHz, line.driftHzPerSec, shape.ppm), shape.referenced),
      plan, tally.best.acc, shape.span);
  const std::vector<DeepSearchPattern> decoys = DecoyPatterns();
  std::vector<AccumulatorBest> found(decoys.size());
  RunJobs(
      decoys.size(), SearchThreads(settings.threads),
      [&](int, size_t d) {
        SegmentCorrelator correlator(decoys[d]);
        // Each decoy's sums are judged by its own sidelobes, as emesig's by its.
        auto settingsFor = [&](size_t segments) {
          AccumulatorSettings acc = AccumulatorFor(plan, shape, segments);
          acc.chipLagPower = decoys[d].ChipLagPower();
          return acc;
        };
        // Whole patterns combined are read once per residual, so they are kept.
        if (shape.span >= plan.period && !shape.referenced) {
          SegmentCorrelations corr = correlator.Correlate(samples, shape.span);
          found[d] = Accumulate(corr, settingsFor(corr.Count()));
          return;
        }
        CorrelatedOnDemand corr(correlator, samples, shape.span);
        found[d] = Accumulate(corr, settingsFor(corr.Count()));
      },
      progress, 1 - kDecoyShare, kDecoyShare, "decoys");
  DecoyOutcome outcome;
  outcome.ownLog10 = FamilyFalseAlarmLog10(tally.best.acc.logP, tally.best.acc.tries);
  bool any = false;
  for (const AccumulatorBest& b : found) {
    if (b.groups == 0) continue;
    outcome.falseAlarmLog10.push_back(FamilyFalseAlarmLog10(b.logP, b.tries));
    if (!any || b.logP < outcome.bestLogP) {
      outcome.bestLogP = b.logP;
      outcome.bestStatistic = (b.sum - b.groups) / std::sqrt(b.groups);
      any = true;
    }
  }
  return outcome;
}

// The decoys calibrate emesig's figure on the recording itself. Searched as emesig's
// best try was, on noise each one's chance over that try's timings and clocks is
// uniform, so -log10 of it averages log10(e); decoys that average well above that
// (beyond twice the spread of a mean of so few) show the recording holds something
// the noise model does not, and emesig's own logarithm is taken down in the same
// proportion. Beaten by a decoy, emesig's pattern is one of several that fit, no
// more: ranked among them, it is no likelier than its rank says.
double CalibratedFalseAlarmLog10(double log10p, const DecoyOutcome& decoys) {
  if (decoys.falseAlarmLog10.empty()) return log10p;
  const double count = static_cast<double>(decoys.falseAlarmLog10.size());
  double mean = 0, beaten = 0;
  for (double l : decoys.falseAlarmLog10) {
    mean -= l / count;
    beaten += l <= decoys.ownLog10;
  }
  const double expected = std::numbers::log10e * (1 + 2 / std::sqrt(count));
  double calibrated = log10p / std::max(1.0, mean / expected);
  if (beaten > 0) calibrated = std::max(calibrated, std::log10((beaten + 1) / (count + 1)));
  return calibrated;
}

// The best try's carrier, drift, clock and timing, the search's own centre added back.
void BestTry(const Tally& tally, const std::vector<DeepLine>& lines, double shiftHz, double driftCentre,
             DeepSearchResult& result) {
  const Best& best = tally.best;
  const AccumulatorBest& a = best.acc;
  result.statistic = (a.sum - a.groups) / std::sqrt(a.groups);
  const DeepLine& line = lines[best.shape.line];
  result.offsetHz = shiftHz + line.offsetHz + a.residualHz;
  result.carrierHz = kNominalCarrier + result.offsetHz;
  result.driftHzPerMin = (driftCentre + line.driftHzPerSec) * 60;
  result.clockPpm = best.shape.ppm + a.fineClock * 1e6;
  result.patternStartSeconds = static_cast<double>(a.timing) * kChipSeconds /
                               DeepSearchPattern::kSamplesPerChip * (1 + result.clockPpm * 1e-6);
  result.coherentSeconds = best.spanSeconds;
  result.groups = static_cast<int>(a.groups);
  result.lineDeflection = line.deflection;
  result.lineReferenced = best.shape.referenced;
}

// z such that a standard normal exceeds it with chance exp(logP): bisection on the
// tail, its asymptotic form where erfc underflows.
double GaussianSigmasOfLogTail(double logP) {
  if (!(logP < std::log(0.5))) return 0;
  auto logTail = [](double z) {
    if (z < kErfcReach) return std::log(0.5 * std::erfc(z / std::numbers::sqrt2));
    return -0.5 * z * z - std::log(z * std::sqrt(2 * std::numbers::pi)) + std::log1p(-1 / (z * z));
  };
  double lo = 0, hi = 1;
  while (logTail(hi) > logP) hi *= 2;
  for (int i = 0; i < kSigmaBisections; ++i) {
    const double mid = 0.5 * (lo + hi);
    (logTail(mid) > logP ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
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
  if (rho > 0) {
    // The pattern's energy over N0 summed over the spans; a detector that knew the
    // signal's phase throughout would reach sqrt(2 E/N0) Gaussian sigmas with it.
    // The search's own best try, as Gaussian sigmas of the same single-try chance,
    // falls short of that by the margin (in dB of E/N0).
    const double energy = rho * plain.acc.groups;
    result.patternEnergyKnown = true;
    result.patternEn0Db = 10 * std::log10(energy);
    const double sigmas = GaussianSigmasOfLogTail(tally.best.acc.logP);
    if (sigmas > 0) result.idealMarginDb = 10 * std::log10(2 * energy / (sigmas * sigmas));
  }
  if (result.statistic > 0 && result.lineDeflection > 0) {
    result.gainKnown = true;
    result.correlationGainDb = 10 * std::log10(result.statistic / result.lineDeflection);
  }
}

}  // namespace

DeepSearchResult DeepSearch(AudioReader& reader, const DeepSearchSettings& settings, Progress& progress) {
  DeepBaseband made;
  made.name = reader.Name();
  made.samples =
      ReadBaseband(reader, settings.durationSeconds, settings.centreHz - kSearchCentreHz, made, progress);
  return DeepSearch(std::move(made), settings, progress);
}

DeepSearchResult DeepSearch(DeepBaseband made, const DeepSearchSettings& settings, Progress& progress) {
  DeepSearchResult result;
  result.file = std::move(made.name);
  result.inputRate = made.inputRate;
  result.seconds = made.seconds;
  const double shiftHz = settings.centreHz - kSearchCentreHz;
  std::vector<Complex> baseband = std::move(made.samples);
  const double driftCentre = settings.driftCentreHzPerMin / 60;
  if (driftCentre != 0) baseband = TurnBack(baseband, 0, driftCentre);
  progress.Update(kReadShare, "carrier lines");
  DeepLineSettings lineSettings;
  lineSettings.halfWidthHz = settings.halfWidthHz;
  lineSettings.maxDriftHzPerMin = settings.maxDriftHzPerMin;
  lineSettings.threads = SearchThreads(settings.threads);
  LineChoice choice = ChooseLines(baseband, FindLines(baseband, lineSettings), settings, progress);
  const std::vector<DeepLine>& lines = choice.lines;

  Tally tally = SearchLines(baseband, std::vector<DeepLine>(lines.begin(), lines.begin() + choice.searched),
                            settings, progress);
  tally.Merge(choice.screened);

  result.hypotheses = tally.tries;
  if (!tally.best.any) {
    progress.Done();
    return result;
  }
  const DecoyOutcome decoys = SearchDecoys(baseband, lines, tally, settings, progress);
  progress.Done();
  result.tried = true;
  result.modelFalseAlarmLog10 = FamilyFalseAlarmLog10(tally.best.acc.logP, tally.tries);
  result.decoys = static_cast<int>(decoys.falseAlarmLog10.size());
  if (result.decoys > 0) {
    result.decoyStatistic = decoys.bestStatistic;
    result.decoyFalseAlarmLog10 =
        *std::min_element(decoys.falseAlarmLog10.begin(), decoys.falseAlarmLog10.end());
  }
  result.falseAlarmLog10 = CalibratedFalseAlarmLog10(result.modelFalseAlarmLog10, decoys);
  result.detected = result.FalseAlarmProbability() <= settings.falseAlarm;
  BestTry(tally, lines, shiftHz, driftCentre, result);
  SignalLevels(tally, DeepSearchPattern(), result);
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
  if (r.decoys > 0)
    out << "decoys: best of " << r.decoys << " at " << Fixed(r.decoyStatistic, 2)
        << " sigma (chance within the try " << FormatProbability(r.decoyFalseAlarmLog10, 3)
        << "); noise model alone " << FormatProbability(r.modelFalseAlarmLog10, 3) << "\n";
  if (r.patternEnergyKnown)
    out << "pattern E/N0 " << Fixed(r.patternEn0Db, 1) << " dB; an ideal coherent detector would need "
        << Fixed(r.idealMarginDb, 1) << " dB less for the same chance\n";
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
  return {
      {"detected", r.detected},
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
      {"correlation_gain_db", known(r.gainKnown, r.correlationGainDb, 2)},
      {"model_false_alarm_probability", r.tried ? Probability(r.modelFalseAlarmLog10) : Json(nullptr)},
      {"decoys", r.decoys},
      {"decoy_statistic", known(r.decoys > 0, r.decoyStatistic, 3)},
      {"decoy_false_alarm_probability", r.decoys > 0 ? Probability(r.decoyFalseAlarmLog10) : Json(nullptr)},
      {"pattern_en0_db", known(r.patternEnergyKnown, r.patternEn0Db, 2)},
      {"ideal_margin_db", known(r.patternEnergyKnown, r.idealMarginDb, 2)}};
}

}  // namespace emesig::dsp
