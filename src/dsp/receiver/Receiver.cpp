#include "dsp/receiver/Receiver.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/NoiseWeighting.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/receiver/AlphabetOdds.h"
#include "dsp/receiver/CarrierTrial.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/ClockTracker.h"
#include "dsp/receiver/CodeTimingDecoder.h"
#include "dsp/receiver/KeyedInterferer.h"
#include "dsp/receiver/KeyedLine.h"
#include "dsp/receiver/KeyingExtent.h"
#include "dsp/receiver/LevelMeter.h"
#include "dsp/receiver/SwappedBits.h"

namespace emesig::dsp {

namespace {

// The code is heard when the shown characters that pass parity add up to this
// much contrast over the gate (see README: calibrated on noise files).
constexpr double kCodeThreshold = 4.0;
// Lines tried as the carrier: the strongest few and the centres of sideband pairs.
constexpr int kLinesSearched = 4;
// Candidates tried from the first lines: the four and two pairs' centres.
constexpr size_t kFirstCandidates = 6;
// While the code is not heard, further lines are heard four at a time down to the
// sixteenth strongest: a band rarely holds more steady lines than that within a
// search window, and each round costs about what the first did.
constexpr size_t kMostLinesSearched = 16;
// A line's score (its power over the noise along it) at the weakest signal the code
// is read at, about -24 dB in 2500 Hz: an unfaded -12 dB signal's line scores some
// 250, and the score goes with the power. A signal the lines heard hid is weaker
// than the weakest of them; under this, it could not be read anyway.
constexpr double kWeakestReadableScore = 16.0;
// No recording is cleaner than this below its own power (an 8-bit file is 50 dB).
constexpr double kNoiseFloorRelative = 1e-7;
// Stages are told at most 30 dB below the keying, so a noiseless recording's
// filter tails do not pass for a stage.
constexpr double kStageFloor = 1e-3;
// Chip-grid offsets (baseband samples) between the candidates' trial timings.
constexpr int kCoarseStride = 4;
// The chip clock is followed when it differs by more than this from the file's.
constexpr double kMinClockPpm = 2.0;
constexpr int kClockRounds = 3;
// The extra line width a second plan assumes, tried on the winner.
constexpr double kSpreadMarginHz = 0.5;
// ... and only where the line is measurably wider than the spectrum resolves.
constexpr double kWiderThanResolutionHz = 0.1;
// Decodings on the line the code measured, each from the one before.
constexpr int kRefinePasses = 3;
// Keying that runs to within this many chips of the end is taken to run to the end.
constexpr int64_t kKeyingTailChips = 600;
// The shortest coherent phase average tried (11 chips, 0.09 s): a line faded faster
// than this is as well combined in power.
constexpr int kShortestSpanHalfChips = 5;
// A shorter phase average adds noise to the carrier's reference: it is taken only
// when the code's evidence grows by a tenth (on an unfaded line the two spans'
// evidence differs by a few percent either way, and the longer one is kept).
constexpr double kShorterSpanGain = 1.1;
// The shortest phase average tried on the decided chips (5 chips, 42 ms): with the
// keying taken off, a 10 Hz spread still holds nine tenths of its correlation
// over it (PlanTracking's 0.2 / spread either side).
constexpr int kShortestDecidedHalfChips = 2;
// Rounds of deciding the chips and reading the reference off them again.
constexpr int kDecidedRounds = 2;
// A change of the bit bias smaller than this leaves the first decoding as it is.
constexpr double kBiasChange = 0.1;

double Db(double x) { return dsp::Db(x, kMeasuredDbFloor); }

// The phase-0 evidence characters are decoded and weighed with: none on a line
// combined in power.
std::vector<double> PhaseZeroOf(const Despread& d, const TrackingPlan& plan, double chipNoise) {
  if (plan.combining != Combining::Coherent) return {};
  return PhaseZeroEvidence(d.chips, d.reference, plan.referenceHalfChips, chipNoise);
}

void Quiet(double) {}

double PowerSum(const HeldBaseband& z) {
  double power = 0;
  for (const HeldSample& v : z) power += std::norm(Complex(v));
  return power;
}

double Samples(const HeldBaseband& z) { return static_cast<double>(std::max<size_t>(z.size(), 1)); }

// The lines heard; with none and settings.tryCentre, the search's centre stands in
// for one, over a band that is then noise. A neighbour's keyed carrier is taken off
// the baseband first and the band heard again, so it and the sidebands its keying
// spreads do not take the places of the lines worth trying.
std::vector<CarrierEstimate> HearLines(HeldBaseband& z, const ReceiverSettings& settings,
                                       ReceiverResult& result) {
  std::vector<CarrierEstimate> lines = SearchLines(z, settings.search, kLinesSearched);
  if (CancelKeyedLines(z, lines) > 0) lines = SearchLines(z, settings.search, kLinesSearched);
  result.linesHeard = static_cast<int>(lines.size());
  if (lines.empty() && settings.tryCentre) {
    CarrierEstimate centre = SearchCarrier(z, settings.search);
    centre.frequencyHz = settings.search.centreHz;
    centre.driftHzPerSec = 0;
    centre.noiseVariance = PowerSum(z) / Samples(z);
    lines.push_back(centre);
  }
  return lines;
}

// The lines' spectrograms, taken out so the many copies of a line the trials make
// stay small; the one reported is put back at the end.
std::vector<Spectrogram> TakeSpectrograms(std::vector<CarrierEstimate>& lines) {
  std::vector<Spectrogram> out;
  for (CarrierEstimate& line : lines) {
    out.push_back(std::move(line.spectrogram));
    line.spectrogram = Spectrogram{};
  }
  return out;
}

// Every candidate on a coarse chip grid, the code's strongest on the fine one.
// `share` is the part of the progress bar the candidates fill, from `from` on.
Attempt BestOf(const HeldBaseband& z, const std::vector<Candidate>& candidates, TrialContext& context,
               Progress& progress, double from, double share, ReceiverResult& result) {
  Attempt best;
  best.evidence = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto step = [&](double f) {
      progress.Update(from + share * (static_cast<double>(i) + f) / static_cast<double>(candidates.size()),
                      "despreading");
    };
    Attempt a = TryCarrier(z, candidates[i], context, EveryOffset(kCoarseStride), step);
    result.strongestCharacter = std::max(result.strongestCharacter, a.strongest);
    if (a.evidence > best.evidence) {
      best = std::move(a);
      KeepChipsOnly(best.despread);  // while the others are tried
    }
  }
  if (best.evidence > 0) {  // near the threshold the fine grid can decide it
    Attempt fine = TryCarrier(z, {best.carrier, best.line}, context,
                              OffsetsNear(best.despread.offset, kCoarseStride / 2), Quiet);
    result.strongestCharacter = std::max(result.strongestCharacter, fine.strongest);
    if (fine.evidence >= best.evidence) best = std::move(fine);
  }
  if (best.despread.correlation.empty()) RemakeFromChips(best.despread, best.plan, best.chipNoise);
  return best;
}

// The next lines of the band, below those already heard (masked in the search).
std::vector<CarrierEstimate> HearNextLines(HeldBaseband& z, const std::vector<CarrierEstimate>& heard,
                                           const ReceiverSettings& settings) {
  CarrierSearchSettings search = settings.search;
  for (const CarrierEstimate& line : heard) search.exclude.push_back({line.frequencyHz, line.driftHzPerSec});
  std::vector<CarrierEstimate> next = SearchLines(z, search, kLinesSearched);
  if (CancelKeyedLines(z, next) > 0) next = SearchLines(z, search, kLinesSearched);
  return next;
}

// A band's steady carriers (birdies, a neighbour's beacon) can be stronger than the
// signal and take every place among the lines tried first. While no line tried
// carries the code, the next few lines are heard and tried, each with every line
// heard so far notched, until the code is heard or the band holds no more lines.
void TryFurtherLines(HeldBaseband& z, std::vector<CarrierEstimate>& lines,
                     std::vector<Spectrogram>& spectrograms, TrialContext& context, Attempt& best,
                     Progress& progress, ReceiverResult& result) {
  std::vector<Candidate> tried = Candidates(lines, kFirstCandidates);
  while (best.evidence < kCodeThreshold && lines.size() < kMostLinesSearched &&
         lines.size() % static_cast<size_t>(kLinesSearched) == 0 &&
         lines.back().score >= kWeakestReadableScore) {
    std::vector<CarrierEstimate> next = HearNextLines(z, lines, context.settings);
    if (next.empty()) break;
    for (Spectrogram& s : TakeSpectrograms(next)) spectrograms.push_back(std::move(s));
    lines.insert(lines.end(), next.begin(), next.end());
    std::vector<Candidate> fresh;
    for (const Candidate& c : Candidates(lines, lines.size() + kFirstCandidates))
      if (std::none_of(tried.begin(), tried.end(), [&](const Candidate& t) { return SameCandidate(t, c); }))
        fresh.push_back(c);
    tried.insert(tried.end(), fresh.begin(), fresh.end());
    Attempt a = BestOf(z, fresh, context, progress, 0.95, 0, result);
    if (a.evidence > best.evidence) best = std::move(a);
  }
  result.linesHeard = static_cast<int>(lines.size());
}

// Decodes once more on the line the code itself measured: a short run or a drift
// the spectrum could not resolve leaves the first line a little off.
void RefineOnCode(Attempt& a, const HeldBaseband& baseband, TrialContext& context) {
  CarrierEstimate refined;
  for (int pass = 0; pass < kRefinePasses && a.evidence >= kCodeThreshold && RefineCarrier(a, refined);
       ++pass) {
    KeepChipsOnly(a.despread);  // while the refined line is tried
    Attempt again =
        TryCarrier(baseband, {refined, a.line}, context, OffsetsNear(a.despread.offset, 1), Quiet);
    if (again.evidence < a.evidence) {
      RemakeFromChips(a.despread, a.plan, a.chipNoise);
      break;
    }
    a = std::move(again);
  }
}

// The chips' clock against the file's (the baseband is read on it in place).
struct ChipClock {
  double ppm = 0;
};

// The chip clock the winner's characters show, from its baseband despread on every
// offset (of each grid only the correlations the characters' timing reads are kept).
ClockEstimate MeasureClock(const HeldBaseband& baseband, const Attempt& best, TrialContext& context) {
  const std::vector<int> offsets = AllOffsets();
  BitStartCorrelations grids(best.despread.offset, best.kept);
  ForEachGrid(CleanBaseband(baseband, best.carrier, best.extraSpreadHz, context.lines), best.plan,
              best.chipNoise, offsets,
              [&](size_t i, Despread&& d) { grids.Keep(offsets[i], d.correlation); });
  return EstimateClock(grids, best.despread.offset, best.kept);
}

// Decodes on the chips' own clock when the characters' timing shows it differs from
// the file's rate (two sound cards, or a header that rounds the rate). The baseband
// is rescaled in place, so the run is held once; a round that decodes no better is
// rescaled back (the band-limited resampler's error lies some 120 dB down, far
// under any recording's noise, so rounds compound nothing that matters).
void FollowChipClock(HeldBaseband& z, Attempt& best, TrialContext& context, ChipClock& clock) {
  KeepChipsOnly(best.despread);  // while the clock is measured and tried
  for (int round = 0; round < kClockRounds && best.evidence >= kCodeThreshold; ++round) {
    const ClockEstimate measured = MeasureClock(z, best, context);
    if (!measured.ok || std::abs(measured.ppm) < kMinClockPpm) break;
    const double trial = (1 + clock.ppm * 1e-6) * (1 + measured.ppm * 1e-6) * 1e6 - 1e6;
    // From the file's clock, by the very figure the report gives.
    const double step = clock.ppm == 0 ? trial : measured.ppm;
    RescaleInPlace(z, step);
    Attempt a = TryCarrier(z, {best.carrier, best.line}, context, AllOffsets(), Quiet);
    RefineOnCode(a, z, context);
    if (a.evidence <= best.evidence) {
      RescaleInPlace(z, (1 / (1 + step * 1e-6) - 1) * 1e6);
      break;
    }
    best = std::move(a);
    KeepChipsOnly(best.despread);
    clock.ppm = trial;
  }
  RemakeFromChips(best.despread, best.plan, best.chipNoise);
}

// A line measured just under the width that calls for a shorter phase average
// may be spread all the same: the code decides.
void TryWiderLine(const HeldBaseband& baseband, Attempt& best, TrialContext& context) {
  if (best.evidence < kCodeThreshold || best.plan.combining != Combining::Coherent ||
      best.carrier.spreadHz <= best.carrier.resolutionHz + kWiderThanResolutionHz)
    return;
  Attempt wide = TryCarrier(baseband, {best.carrier, best.line}, context,
                            OffsetsNear(best.despread.offset, 1), Quiet, kSpreadMarginHz);
  if (wide.plan.referenceHalfChips != best.plan.referenceHalfChips && wide.evidence > best.evidence)
    best = std::move(wide);
}

// The fading a line's width shows is only an estimate: shorter phase averages are
// tried on the winner, each half the one before, while the code's evidence grows
// clearly.
void TryShorterSpans(const HeldBaseband& baseband, Attempt& best, TrialContext& context) {
  if (best.evidence <= 0 || best.plan.combining != Combining::Coherent) return;
  for (int half = best.plan.referenceHalfChips / 2; half >= kShortestSpanHalfChips; half /= 2) {
    Attempt shorter = TryCarrier(baseband, {best.carrier, best.line}, context,
                                 OffsetsNear(best.despread.offset, 1), Quiet, best.extraSpreadHz, half);
    if (shorter.evidence <= kShorterSpanGain * best.evidence) break;
    best = std::move(shorter);
  }
}

// The winner's grid decoded on the reference its decided chips make (`phases`),
// averaged over `half` chips either side, on the chips the winner lends it.
Attempt OnDecidedChips(Attempt& best, const std::vector<int8_t>& phases, int half,
                       const ReceiverSettings& settings) {
  Attempt a;
  a.carrier = best.carrier;
  a.line = best.line;
  a.trial = best.trial;
  a.extraSpreadHz = best.extraSpreadHz;
  a.plan = best.plan;
  a.plan.referenceHalfChips = half;
  a.plan.decidedReference = true;
  a.chipNoise = best.chipNoise;
  a.despread.offset = best.despread.offset;
  a.despread.chips = std::move(best.despread.chips);  // lent, not copied: see FollowDecidedChips
  a.despread.reference = TrackDecidedReference(a.despread.chips, phases, half);
  CorrelateOnReference(a.despread, a.plan, a.chipNoise);
  DecodeAgain(a, settings);
  return a;
}

// The winner decoded once more on the reference its own characters make: the
// chips they account for are turned back by the phase they were sent at, so
// the reference holds the carrier at its whole power and the phase average can
// follow a fading line closely. Phase averages from the one in use down to a few
// chips are tried on a line measurably wider than the spectrum resolves; the
// code's evidence chooses, and the decided characters make the next round's reference.
void FollowDecidedChips(Attempt& best, const TrialContext& context) {
  if (best.evidence < kCodeThreshold || best.plan.combining != Combining::Coherent) return;
  // A line no wider than the spectrum resolves holds its phase over the whole average.
  const bool spread = best.carrier.spreadHz > best.carrier.resolutionHz + kWiderThanResolutionHz;
  KeepChipsOnly(best.despread);  // its trial's grid, made again if no decided one is better
  bool decided = false;
  for (int round = 0; round < kDecidedRounds; ++round) {
    const std::vector<int8_t> phases = KeyedChipPhases(best.kept, best.despread.chips.size());
    const int shortest = spread ? kShortestDecidedHalfChips : best.plan.referenceHalfChips;
    bool better = false;
    for (int half = best.plan.referenceHalfChips; half >= shortest; half /= 2) {
      Attempt a = OnDecidedChips(best, phases, half, context.settings);
      if (a.evidence > best.evidence) {
        best = std::move(a);
        better = decided = true;
      } else {
        best.despread.chips = std::move(a.despread.chips);  // the chips it lent
      }
    }
    if (!better) break;
  }
  if (!decided) RemakeFromChips(best.despread, best.plan, best.chipNoise);
}

void ReportCharacters(const Attempt& a, const Levels& levels, ReceiverResult& result) {
  for (size_t i = 0; i < a.kept.size(); ++i) {
    const DecodedCharacter& c = a.kept[i];
    CharacterReport r = ReportOf(c);
    r.seconds =
        result.chipOffsetSeconds + static_cast<double>(c.leadInChip) * kChipSeconds * result.timeScale;
    r.endSeconds =
        result.chipOffsetSeconds + static_cast<double>(c.endChip) * kChipSeconds * result.timeScale;
    r.leadInChip = c.leadInChip;
    r.endChip = c.endChip;
    if (levels.known) r.ebN0Db = Db(levels.ebN0[i]);
    result.characters.push_back(r);
  }
}

void ReportLevels(const Levels& levels, ReceiverResult& result) {
  result.levelsKnown = levels.known;
  if (!levels.known) return;
  double ebSum = 0;
  for (double eb : levels.ebN0) ebSum += eb;
  result.ecN0Db = Db(levels.ecN0);
  result.snrDb2500 = Db(levels.ecN0 / (kChipSeconds * kNoiseBandwidthHz));
  // The signal's whole power over the noise density: the SNR moved to a 1 Hz band.
  result.cn0DbHz = result.snrDb2500 + Db(kNoiseBandwidthHz);
  result.ebN0Db = Db(ebSum / static_cast<double>(levels.ebN0.size()));
  result.correlationGainDb = result.ebN0Db - result.ecN0Db;
}

// The stages from silence to the keying (its whole span), on the winner's chips.
void ReportStages(const Attempt& best, const KeyingSpan& keying, ReceiverResult& result) {
  StageInput stageInput;
  stageInput.chips = &best.despread.chips;
  double keyedPower = 0;
  const std::vector<Complex>& chips = best.despread.chips;
  size_t keyBegin = static_cast<size_t>(best.kept.front().leadInChip);
  size_t keyEnd = std::min(chips.size(), static_cast<size_t>(best.kept.back().endChip));
  for (size_t k = keyBegin; k < keyEnd; ++k) keyedPower += std::norm(chips[k]);
  keyedPower /= static_cast<double>(std::max<size_t>(1, keyEnd - keyBegin));
  stageInput.chipNoise = std::max(best.chipNoise, kStageFloor * keyedPower);
  stageInput.keyedSignal = std::max(0.0, keyedPower - best.chipNoise);
  stageInput.firstChipSeconds = best.despread.offset / kBasebandRate;
  stageInput.keyingBeginChip = static_cast<long>(keying.beginChip);
  stageInput.keyingEndChip = static_cast<long>(keying.endChip);
  result.stages = DetectStages(stageInput);
  for (StageSpan& s : result.stages) {
    s.beginSeconds *= result.timeScale;
    s.endSeconds *= result.timeScale;
  }
}

// The code heard: timing, levels (from the line the keying leaves, on `cleaned`,
// the winner's cleaned baseband), characters, stages and the tally against the text expected.
void ReportDecoding(Attempt& best, const HeldBaseband& cleaned, const ReceiverSettings& settings,
                    ReceiverResult& result) {
  result.signalFound = true;
  ReframeFirstCharacter(best);
  FillParityAcrossBoundaries(best);
  WeighAgainstAlphabet(best.kept, best.despread.correlation,
                       PhaseZeroOf(best.despread, best.plan, best.chipNoise));  // the bits put back too
  result.tracking = best.plan;
  result.chipOffsetSeconds = best.despread.offset / kBasebandRate * result.timeScale;
  result.incompleteCharacters = best.cutShort ? 1 : 0;
  const KeyedLine line =
      MeasureKeyedLine(cleaned, best.despread.offset, KeyedChipPhases(best.kept, best.despread.chips.size()));
  if (line.ok) result.carrier.spreadHz = line.widthHz / result.timeScale;
  const Levels levels = MeasureLevels(line, best.plan, best.chipNoise, best.kept);
  ReportLevels(levels, result);
  ReportCharacters(best, levels, result);
  KeyingSpan keying = FindKeyingSpan(best.despread, best.plan, best.chipNoise, best.kept.front().leadInChip,
                                     best.kept.back().endChip);
  const int64_t total = static_cast<int64_t>(best.despread.chips.size());
  if (total - keying.endChip < kKeyingTailChips)
    keying.endChip = total;  // keying ran on to the end of the file
  ReportStages(best, keying, result);
  if (!settings.expect.empty())
    result.expected = CompareWithExpected(best.kept, settings.expect, keying.beginChip, keying.endChip);
  result.correlationTrace.assign(best.despread.correlation.begin(), best.despread.correlation.end());
  result.chips = std::move(best.despread.chips);
  result.reference = std::move(best.despread.reference);
}

// The mean of `level` over the code starts from `begin` to `last`, a code apart.
double MeanLevel(const std::vector<double>& level, int64_t begin, int64_t last) {
  double sum = 0;
  int count = 0;
  for (int64_t p = std::max<int64_t>(begin, 0); p <= last && p < static_cast<int64_t>(level.size());
       p += kCodeLength, ++count)
    sum += level[static_cast<size_t>(p)];
  return count > 0 ? sum / count : 0.0;
}

// Decodes with each bit charged half the correlation it reaches (the likelihood's
// own cost): the run's level, measured on the first pass's characters, scaled by the
// signal's local level over its level at those characters, within the same bounds
// as a run-wide bias. A fade then costs the bits in it what the fade leaves, not
// the run's mean level. The decoder charges one bias, so the rest is taken off the
// correlation it reads and put back on the metrics it reports.
std::vector<DecodedCharacter> DecodeOnLocalLevel(const Despread& d, const TrackingPlan& plan,
                                                 double chipNoise, const std::vector<DecodedCharacter>& first,
                                                 DecoderCosts costs, double bitBias,
                                                 const std::vector<double>& phaseZero) {
  std::vector<double> level = CodeLevel(d.chips, plan.referenceHalfChips, chipNoise);
  double peakSum = 0, levelSum = 0;
  for (const DecodedCharacter& c : first)
    if (c.complete && c.meanMetric >= kCharacterGate) {
      peakSum += c.meanMetric;
      levelSum += MeanLevel(level, c.leadInChip, c.endChip - kCodeLength);
    }
  if (peakSum <= 0 || levelSum <= 0) return first;
  const double perLevel = 0.5 * peakSum / levelSum;
  std::vector<double> extra(d.correlation.size(), 0.0), charged(d.correlation);
  for (size_t p = 0; p < charged.size() && p < level.size(); ++p) {
    extra[p] = std::clamp(perLevel * level[p], kCharacterGate, 3 * bitBias) - costs.bitBias;
    charged[p] -= extra[p];
  }
  std::vector<double>().swap(level);  // not held beside the decoder's tables
  std::vector<KeyingEvent> events = CodeTimingDecoder(costs).Decode(charged, phaseZero);
  const auto at = [&](int64_t chip) {
    return chip >= 0 && static_cast<size_t>(chip) < extra.size() ? extra[static_cast<size_t>(chip)] : 0.0;
  };
  for (KeyingEvent& e : events) {
    if (e.kind != KeyingEvent::Kind::Bit) continue;
    e.metric = d.correlation[static_cast<size_t>(e.chip)];
    const int64_t other = e.chip + (e.value ? -kOneBitDelayChips : kOneBitDelayChips);
    e.rival += at(other);
  }
  return FrameCharacters(events);
}

// The characters decoded with the settings' bit cost, then, where the settings let
// the cost adapt, again with half the correlation the first pass's bits reach (the
// likelihood's own cost per bit): on a coherent line at the signal's local level.
std::vector<DecodedCharacter> DecodeOnBitCost(const Despread& d, const TrackingPlan& plan, double chipNoise,
                                              const ReceiverSettings& settings,
                                              const std::vector<double>& phaseZero) {
  DecoderCosts costs;
  costs.bitBias = settings.bitBias;
  std::vector<DecodedCharacter> decoded =
      FrameCharacters(CodeTimingDecoder(costs).Decode(d.correlation, phaseZero));
  if (!settings.adaptBias) return decoded;
  double peakSum = 0;
  int peakCount = 0;
  for (const DecodedCharacter& c : decoded)
    if (c.complete && c.meanMetric >= kCharacterGate) {
      peakSum += c.meanMetric;
      ++peakCount;
    }
  if (peakCount == 0) return decoded;
  if (plan.combining == Combining::Coherent)
    return DecodeOnLocalLevel(d, plan, chipNoise, decoded, costs, settings.bitBias, phaseZero);
  double bias = std::clamp(0.5 * peakSum / peakCount, kCharacterGate, 3 * settings.bitBias);
  if (std::abs(bias - costs.bitBias) <= kBiasChange) return decoded;
  costs.bitBias = bias;
  return FrameCharacters(CodeTimingDecoder(costs).Decode(d.correlation, phaseZero));
}

}  // namespace

CharacterReport ReportOf(const DecodedCharacter& c) {
  CharacterReport r;
  r.character = c.character;
  r.parityOk = c.parityOk;
  r.doubtful = Doubtful(c);
  for (int b = 0; b < kBitsPerCharacter; ++b) r.bits += c.bits[b] ? '1' : '0';
  r.correlation = c.meanMetric;
  r.margin = c.margin;
  r.sureLogOdds = SureLogOdds(c);
  r.alphabetLogOdds = c.alphabetLogOdds;
  return r;
}

std::vector<DecodedCharacter> DecodeCharacters(const Despread& d, const TrackingPlan& plan, double chipNoise,
                                               const ReceiverSettings& settings) {
  const std::vector<double> phaseZero = PhaseZeroOf(d, plan, chipNoise);
  std::vector<DecodedCharacter> decoded = DecodeOnBitCost(d, plan, chipNoise, settings, phaseZero);
  WeighAgainstAlphabet(decoded, d.correlation, phaseZero);
  PutBackSwappedBits(decoded, d.correlation, phaseZero);
  return decoded;
}

Receiver::Receiver(const ReceiverSettings& settings, double inputRate)
    : settings_(settings), front_(inputRate) {}

Receiver::Receiver(const ReceiverSettings& settings, double inputRate, std::vector<Complex> baseband)
    : settings_(settings), front_(inputRate), held_(HeldBaseband(baseband.begin(), baseband.end())) {}

// The baseband is kept once: every trial reads it through its own cleaned view
// (CleanedBaseband), and it is rescaled to the chips' clock in place. At the end
// the winner's baseband is cleaned in place.
ReceiverResult Receiver::Finish(Progress& progress) {
  ReceiverResult result;
  result.inputRate = front_.InputRate();
  result.seconds = held_ ? static_cast<double>(held_->size()) / kBasebandRate
                         : static_cast<double>(front_.Frames()) / front_.InputRate();
  result.codeThreshold = kCodeThreshold;
  HeldBaseband z = held_ ? std::move(*held_) : front_.Finish();
  // Bursts weighed down to what their noise leaves of the signal, before any line is heard.
  WeighByBlockNoise(z);

  progress.Update(0.5, "carrier search");
  std::vector<CarrierEstimate> lines = HearLines(z, settings_, result);
  if (lines.empty()) {
    result.carrier = SearchCarrier(z, settings_.search);  // for its score against the threshold
    progress.Done();
    return result;
  }
  std::vector<Spectrogram> spectrograms = TakeSpectrograms(lines);
  TrialContext context{lines, kNoiseFloorRelative * PowerSum(z) / Samples(z), settings_};
  Attempt best = BestOf(z, Candidates(lines, kFirstCandidates), context, progress, 0.55, 0.4, result);
  TryFurtherLines(z, lines, spectrograms, context, best, progress, result);
  RefineOnCode(best, z, context);
  ChipClock clock;
  FollowChipClock(z, best, context, clock);
  TryWiderLine(z, best, context);
  TryShorterSpans(z, best, context);
  FollowDecidedChips(best, context);
  const bool heard = best.evidence >= kCodeThreshold;
  // The winner's own baseband cleaned, before its line is moved to the file's clock.
  HeldBaseband& cleaned = z;
  if (heard)
    CleanBaseband(cleaned, best.carrier, best.extraSpreadHz, context.lines).WriteAll(cleaned);
  else
    Release(cleaned);

  result.timeScale = 1 + clock.ppm * 1e-6;  // file seconds per second of the chips' clock
  result.clockPpm = clock.ppm;
  if (clock.ppm != 0) {
    // The line was measured on the chips' clock: back to the file's.
    best.carrier.frequencyHz =
        kNominalCarrier + (best.carrier.frequencyHz - kNominalCarrier) / result.timeScale;
    best.carrier.driftHzPerSec /= result.timeScale * result.timeScale;
  }
  result.codeEvidence = best.evidence;
  result.carrier = heard ? best.carrier : lines.front();
  result.carrier.spectrogram = std::move(spectrograms[heard ? best.line : 0]);
  result.carrierHz = result.carrier.frequencyHz;
  result.driftHzPerMin = result.carrier.driftHzPerSec * 60;
  if (heard) {
    progress.Update(0.95, "measuring");
    ReportDecoding(best, cleaned, settings_, result);
  } else {
    result.carrierOnly = true;  // a line with no code on it: not this signal, and no character is shown
  }
  progress.Done();
  return result;
}

}  // namespace emesig::dsp
