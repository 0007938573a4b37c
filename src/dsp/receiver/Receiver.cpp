#include "dsp/receiver/Receiver.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/ClockTracker.h"
#include "dsp/receiver/CodeTimingDecoder.h"
#include "dsp/receiver/LevelMeter.h"

namespace emesig::dsp {

namespace {

constexpr size_t kReadBlock = 1 << 16;
// The code is heard when the shown characters that pass parity add up to this
// much contrast over the gate (see README: calibrated on noise files).
constexpr double kCodeThreshold = 4.0;
// Lines tried as the carrier: the strongest few and the centres of sideband pairs.
constexpr int kLinesSearched = 4;
constexpr size_t kMaxCandidates = 6;
constexpr double kSameLineHz = 2.0;
// A spread carrier's own skirt shows as further lines beside it: within this many
// of its widths either side a line is the carrier's and is never notched.
constexpr double kOwnSkirtWidths = 1.5;
constexpr double kSidebandToleranceHz = 0.6;
// Interfering lines are notched with an amplitude followed over this either side.
constexpr double kNotchHalfSeconds = 0.5;
constexpr double kNotchShare = 0.3;
// No recording is cleaner than this below its own power (an 8-bit file is 50 dB).
constexpr double kNoiseFloorRelative = 1e-7;
constexpr double kStageFloor = 1e-3;
// The log-odds a passed parity adds to a framing (a second bit error is that unlikely).
constexpr double kParityLogOdds = 5.0;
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

double Db(double x) { return 10 * std::log10(std::max(x, 1e-30)); }

// True when `deltaHz` is where a reversal stage puts a sideband (or a pair's
// half-spacing), so the line belongs to the carrier's own signal.
bool IsOwnSideband(double deltaHz) {
  double d = std::abs(deltaHz);
  for (int k = 1; k <= 3; ++k)
    if (std::abs(d - (2 * k - 1) * kReversals8Hz) < kSidebandToleranceHz) return true;
  for (int k = 1; k <= 9; k += 2)
    if (std::abs(d - k * kReversals64Hz) < kSidebandToleranceHz) return true;
  return false;
}

// The lines to try: a pair of sidebands either side of an unheard carrier puts
// the carrier between them, tried first; then every line heard.
std::vector<CarrierEstimate> Candidates(const std::vector<CarrierEstimate>& lines) {
  std::vector<CarrierEstimate> out;
  auto add = [&](const CarrierEstimate& c) {
    for (const CarrierEstimate& o : out)
      if (std::abs(o.frequencyHz - c.frequencyHz) < kSameLineHz) return;
    if (out.size() < kMaxCandidates) out.push_back(c);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      double half = 0.5 * std::abs(lines[i].frequencyHz - lines[j].frequencyHz);
      bool pair = std::abs(half - kReversals8Hz) < kSidebandToleranceHz;
      for (int k = 1; k <= 3; k += 2)
        pair = pair || std::abs(half - k * kReversals64Hz) < kSidebandToleranceHz;
      if (!pair) continue;
      CarrierEstimate mid = lines[i];
      mid.frequencyHz = 0.5 * (lines[i].frequencyHz + lines[j].frequencyHz);
      mid.driftHzPerSec = 0.5 * (lines[i].driftHzPerSec + lines[j].driftHzPerSec);
      add(mid);
    }
  }
  for (const CarrierEstimate& line : lines) add(line);
  return out;
}

// One line tried as the carrier.
struct Attempt {
  CarrierEstimate carrier;
  TrackingPlan plan;
  double chipNoise = 0;
  Despread despread;
  std::vector<DecodedCharacter> kept;  // complete characters shown
  bool cutShort = false;               // a character the end of the run cut short
  double evidence = 0;
  double strongest = 0;           // StrongestFraming of its correlation
  std::vector<Complex> baseband;  // line removed, interferers notched
};

// The best any character framing reaches, decoded or not: from every chip, the
// lead-in and the eight bits (each a code at its slot or 7 chips later) whose
// mean correlation is largest, the lesser of it in noise sigmas and over the correlation's
// own spread. A character is shown only above the gate on both, so on noise the
// tail of this statistic is the gate's (and the code evidence's) false alarm.
double StrongestFraming(const std::vector<double>& correlation, const std::vector<double>& scale) {
  const int64_t n = static_cast<int64_t>(correlation.size());
  const int64_t reach = kLeadInChips + kBitsPerCharacter * (kCodeLength + kOneBitDelayChips);
  double strongest = 0;
  for (int64_t start = 0; start + reach <= n; ++start) {
    // best[k]: the largest sum of the bits so far with k of them '1' (each '1'
    // puts its code and every later one 7 chips later).
    double best[kBitsPerCharacter + 1];
    best[0] = 0;
    for (int b = 0; b < kBitsPerCharacter; ++b) {
      best[b + 1] = -1e300;
      for (int k = b; k >= 0; --k) {
        const int64_t slot = start + kLeadInChips + int64_t{kCodeLength} * b + int64_t{kOneBitDelayChips} * k;
        best[k + 1] =
            std::max(best[k + 1], best[k] + correlation[static_cast<size_t>(slot + kOneBitDelayChips)]);
        best[k] += correlation[static_cast<size_t>(slot)];
      }
    }
    const double mean = *std::max_element(best, best + kBitsPerCharacter + 1) / kBitsPerCharacter;
    const double s = scale.empty() ? 1.0 : scale[std::min(static_cast<size_t>(start), scale.size() - 1)];
    strongest = std::max(strongest, std::min(mean, mean / s));
  }
  return strongest;
}

Attempt TryCarrier(const std::vector<Complex>& baseband, const CarrierEstimate& carrier,
                   const std::vector<CarrierEstimate>& lines, double noiseFloor,
                   const ReceiverSettings& settings, const std::vector<int>& offsets,
                   const std::function<void(double)>& progress, double extraSpreadHz = 0) {
  Attempt a;
  a.carrier = carrier;
  std::vector<Complex> z = baseband;
  RemoveCarrierLine(z, carrier.frequencyHz - kNominalCarrier, carrier.driftHzPerSec);
  const int notch = static_cast<int>(kNotchHalfSeconds * kBasebandRate);
  for (const CarrierEstimate& other : lines) {
    double delta = other.frequencyHz - carrier.frequencyHz;
    // Lines much weaker than the carrier tried do it little harm.
    const double own = kSameLineHz + kOwnSkirtWidths * (carrier.spreadHz + extraSpreadHz);
    if (std::abs(delta) < own || IsOwnSideband(delta) || other.score - 1 < kNotchShare * (carrier.score - 1))
      continue;
    CancelLine(z, delta, other.driftHzPerSec - carrier.driftHzPerSec, notch);
  }
  a.plan = PlanTracking(carrier.spreadHz + extraSpreadHz, carrier.resolutionHz);
  a.chipNoise = kBasebandPerChip * std::max(carrier.noiseVariance, noiseFloor);
  a.despread = ChooseChipTiming(z, a.plan, a.chipNoise, offsets, progress);
  const std::vector<double> scale = CorrelationScale(a.despread.correlation);
  a.strongest = StrongestFraming(a.despread.correlation, scale);
  for (const DecodedCharacter& c : DecodeCharacters(a.despread, a.plan, a.chipNoise, settings)) {
    double s = scale.empty() ? 1.0 : scale[std::min(static_cast<size_t>(c.leadInChip), scale.size() - 1)];
    double contrast = c.meanMetric / s;
    if (c.meanMetric < kCharacterGate || contrast < kCharacterGate) continue;
    if (!c.complete) {
      // Fragments after the last whole character are the one the run's end cut short.
      if (c.bitCount > 0 && !a.kept.empty()) a.cutShort = true;
      continue;
    }
    a.kept.push_back(c);
    if (c.parityOk) a.evidence += contrast - kCharacterGate;
  }
  a.baseband = std::move(z);
  return a;
}

double LogSumExp(double a, double b) { return std::max(a, b) + std::log1p(std::exp(-std::abs(a - b))); }

// The first character after a stage: its first bit read as a '1' claims seven
// phase-0 chips ahead of the code, and the 8-cycle reversals before the keying
// hold a phase-0 chip every other chip, so chip by chip the two framings are
// nearly as likely. Decide them on the seven chips as a whole: all at phase 0,
// against the reversals going on (either alignment) or keyed chips at 90/180
// degrees, with the carrier's phase and level from well inside the keying.
void ReframeFirstCharacter(Attempt& a) {
  if (a.kept.empty() || a.plan.combining != Combining::Coherent) return;
  DecodedCharacter& c = a.kept.front();
  if (!c.complete || c.bits[0] != 1 || c.leadInChip < 0) return;
  const std::vector<Complex>& chips = a.despread.chips;
  const std::vector<Complex>& reference = a.despread.reference;
  const int64_t inside =
      c.leadInChip + kLeadInChips + kOneBitDelayChips + a.plan.referenceHalfChips + kCodeLength;
  if (inside >= static_cast<int64_t>(reference.size())) return;
  const Complex r = reference[static_cast<size_t>(inside)];
  const double m = std::abs(r), noise = a.chipNoise;
  if (m <= 0 || noise <= 0) return;
  double early = 0, reversalsA = 0, reversalsB = 0, keyed = 0;
  for (int j = 0; j < kOneBitDelayChips; ++j) {
    Complex v = chips[static_cast<size_t>(c.leadInChip + j)] * std::conj(r) /
                m;  // the 45-degree reference turned to 0
    double l0 = 2 * m * (v.real() - v.imag()) / noise, l90 = 2 * m * (v.real() + v.imag()) / noise,
           l180 = -l0;
    early += l0;
    // The late framing's lead-in follows these chips; the reversals end on phase 0.
    bool zeroA = (kOneBitDelayChips - j) % 2 == 1;
    reversalsA += zeroA ? l0 : l180;
    reversalsB += zeroA ? l180 : l0;
    keyed += LogSumExp(l90, l180) - std::log(2.0);
  }
  double late = LogSumExp(LogSumExp(reversalsA, reversalsB), keyed) - std::log(3.0);
  // Every character sent passes parity, and the first bit alone decides it here.
  int lateBits[8];
  std::copy(std::begin(c.bits), std::end(c.bits), lateBits);
  lateBits[0] = 0;
  if (OddParity(lateBits) && !c.parityOk) late += kParityLogOdds;
  if (early >= late) return;
  c.bits[0] = 0;
  c.leadInChip += kOneBitDelayChips;
  c.parityOk = OddParity(c.bits);
  int value = 0;
  for (int i = 0; i < kDataBits; ++i) value |= (c.bits[i] ? 1 : 0) << i;
  c.character = static_cast<char>(value);
}

void ReportCharacters(const Attempt& a, const Levels& levels, ReceiverResult& result) {
  for (size_t i = 0; i < a.kept.size(); ++i) {
    const DecodedCharacter& c = a.kept[i];
    CharacterReport r;
    r.seconds =
        result.chipOffsetSeconds + static_cast<double>(c.leadInChip) * kChipSeconds * result.timeScale;
    r.endSeconds =
        result.chipOffsetSeconds + static_cast<double>(c.endChip) * kChipSeconds * result.timeScale;
    r.leadInChip = c.leadInChip;
    r.endChip = c.endChip;
    r.character = c.character;
    r.parityOk = c.parityOk;
    for (int b = 0; b < kBitsPerCharacter; ++b) r.bits += c.bits[b] ? '1' : '0';
    r.correlation = c.meanMetric;
    r.margin = c.margin;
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

// The carrier line refined by the residual phase over the keying alone (the sine
// before it sits 45 degrees away); false when nothing better can be told.
bool RefineCarrier(const Attempt& a, CarrierEstimate& refined) {
  if (a.plan.combining != Combining::Coherent || a.kept.empty()) return false;
  const std::vector<Complex>& reference = a.despread.reference;
  size_t begin = static_cast<size_t>(a.kept.front().leadInChip);
  size_t end = std::min(static_cast<size_t>(a.kept.back().endChip), reference.size());
  if (begin >= end) return false;
  std::vector<Complex> keyed(reference.begin() + static_cast<long>(begin),
                             reference.begin() + static_cast<long>(end));
  ResidualLine residual = MeasureResidual(keyed, a.chipNoise / (2 * a.plan.referenceHalfChips + 1));
  if (!residual.ok || std::abs(residual.hz) >= a.carrier.resolutionHz) return false;
  double t0 = a.despread.offset / kBasebandRate + static_cast<double>(begin) * kChipSeconds;
  refined = a.carrier;
  // The fit's time origin is the keying's start; carry it back to 0 s.
  refined.frequencyHz += residual.hz - residual.driftHzPerSec * t0;
  refined.driftHzPerSec += residual.driftHzPerSec;
  return true;
}

}  // namespace

std::vector<DecodedCharacter> DecodeCharacters(const Despread& d, const TrackingPlan& plan, double chipNoise,
                                               const ReceiverSettings& settings) {
  std::vector<double> phaseZero;
  if (plan.combining == Combining::Coherent)
    phaseZero = PhaseZeroEvidence(d.chips, d.reference, plan.referenceHalfChips, chipNoise);
  DecoderCosts costs;
  costs.bitBias = settings.bitBias;
  std::vector<DecodedCharacter> decoded =
      FrameCharacters(CodeTimingDecoder(costs).Decode(d.correlation, phaseZero));
  if (!settings.adaptBias) return decoded;
  // The likelihood's own cost per bit is half the correlation a bit reaches: decode
  // again with the level the first pass found.
  double peakSum = 0;
  int peakCount = 0;
  for (const DecodedCharacter& c : decoded)
    if (c.complete && c.meanMetric >= kCharacterGate) {
      peakSum += c.meanMetric;
      ++peakCount;
    }
  if (peakCount == 0) return decoded;
  double bias = std::clamp(0.5 * peakSum / peakCount, kCharacterGate, 3 * settings.bitBias);
  if (std::abs(bias - costs.bitBias) <= 0.1) return decoded;
  costs.bitBias = bias;
  return FrameCharacters(CodeTimingDecoder(costs).Decode(d.correlation, phaseZero));
}

Receiver::Receiver(const ReceiverSettings& settings, double inputRate)
    : settings_(settings), front_(inputRate) {}

ReceiverResult Receiver::Finish(Progress& progress) {
  ReceiverResult result;
  result.inputRate = front_.InputRate();
  result.seconds = static_cast<double>(front_.Frames()) / front_.InputRate();
  result.codeThreshold = kCodeThreshold;
  const std::vector<Complex> z = front_.Finish();

  progress.Update(0.5, "carrier search");
  std::vector<CarrierEstimate> lines = SearchLines(z, settings_.search, kLinesSearched);
  result.linesHeard = static_cast<int>(lines.size());
  if (lines.empty() && settings_.tryCentre) {
    CarrierEstimate centre = SearchCarrier(z, settings_.search);
    centre.frequencyHz = settings_.search.centreHz;
    centre.driftHzPerSec = 0;
    double power = 0;  // with no line heard the band is noise
    for (const Complex& v : z) power += std::norm(v);
    centre.noiseVariance = power / static_cast<double>(std::max<size_t>(z.size(), 1));
    lines.push_back(centre);
  }
  if (lines.empty()) {
    result.carrier = SearchCarrier(z, settings_.search);  // for its score against the threshold
    progress.Done();
    return result;
  }
  double power = 0;
  for (const Complex& v : z) power += std::norm(v);
  const double noiseFloor = kNoiseFloorRelative * power / static_cast<double>(std::max<size_t>(z.size(), 1));

  const std::vector<CarrierEstimate> candidates = Candidates(lines);
  Attempt best;
  best.evidence = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto step = [&](double f) {
      progress.Update(0.55 + 0.4 * (static_cast<double>(i) + f) / static_cast<double>(candidates.size()),
                      "despreading");
    };
    // Candidates are told apart on a coarse chip grid; the winner gets the fine one.
    Attempt a = TryCarrier(z, candidates[i], lines, noiseFloor, settings_, EveryOffset(kCoarseStride), step);
    result.strongestCharacter = std::max(result.strongestCharacter, a.strongest);
    if (a.evidence > best.evidence) best = std::move(a);
  }
  if (best.evidence > 0) {  // near the threshold the fine grid can decide it
    Attempt fine = TryCarrier(z, best.carrier, lines, noiseFloor, settings_,
                              OffsetsNear(best.despread.offset, kCoarseStride / 2), [](double) {});
    result.strongestCharacter = std::max(result.strongestCharacter, fine.strongest);
    if (fine.evidence >= best.evidence) best = std::move(fine);
  }
  // Decode once more on the line the code itself measured: a short run or a drift
  // the spectrum could not resolve leaves the first line a little off.
  auto refine = [&](Attempt& a, const std::vector<Complex>& baseband) {
    CarrierEstimate refined;
    for (int pass = 0; pass < kRefinePasses && a.evidence >= kCodeThreshold && RefineCarrier(a, refined);
         ++pass) {
      Attempt again = TryCarrier(baseband, refined, lines, noiseFloor, settings_,
                                 OffsetsNear(a.despread.offset, 1), [](double) {});
      if (again.evidence < a.evidence) break;
      a = std::move(again);
    }
  };
  refine(best, z);
  // Then on the chips' own clock, when the characters' timing shows it differs
  // from the file's rate (two sound cards, or a header that rounds the rate).
  double ppm = 0;
  std::vector<Complex> onChipClock;  // the baseband the winner was decoded from, when rescaled
  for (int round = 0; round < kClockRounds && best.evidence >= kCodeThreshold; ++round) {
    std::vector<Despread> grids;
    for (int o : AllOffsets()) grids.push_back(DespreadAt(best.baseband, o, best.plan, best.chipNoise));
    ClockEstimate clock = EstimateClock(grids, best.despread.offset, best.kept);
    if (!clock.ok || std::abs(clock.ppm) < kMinClockPpm) break;
    double trial = (1 + ppm * 1e-6) * (1 + clock.ppm * 1e-6) * 1e6 - 1e6;
    std::vector<Complex> scaled = Rescale(z, trial);
    Attempt a = TryCarrier(scaled, best.carrier, lines, noiseFloor, settings_, AllOffsets(), [](double) {});
    refine(a, scaled);
    if (a.evidence <= best.evidence) break;
    best = std::move(a);
    ppm = trial;
    onChipClock = std::move(scaled);
  }
  // A line measured just under the width that calls for a shorter phase average
  // may be spread all the same: the code decides.
  if (best.evidence >= kCodeThreshold && best.plan.combining == Combining::Coherent &&
      best.carrier.spreadHz > best.carrier.resolutionHz + kWiderThanResolutionHz) {
    const std::vector<Complex>& used = onChipClock.empty() ? z : onChipClock;
    Attempt wide = TryCarrier(
        used, best.carrier, lines, noiseFloor, settings_, OffsetsNear(best.despread.offset, 1), [](double) {},
        kSpreadMarginHz);
    if (wide.plan.referenceHalfChips != best.plan.referenceHalfChips && wide.evidence > best.evidence)
      best = std::move(wide);
  }
  const double timeScale = 1 + ppm * 1e-6;  // file seconds per second of the chips' clock
  result.clockPpm = ppm;
  if (ppm != 0) {
    // The line was measured on the chips' clock: back to the file's.
    best.carrier.frequencyHz = kNominalCarrier + (best.carrier.frequencyHz - kNominalCarrier) / timeScale;
    best.carrier.driftHzPerSec /= timeScale * timeScale;
  }
  result.codeEvidence = best.evidence;
  result.carrier = best.evidence >= kCodeThreshold ? best.carrier : lines.front();
  result.carrierHz = result.carrier.frequencyHz;
  result.driftHzPerMin = result.carrier.driftHzPerSec * 60;
  if (best.evidence < kCodeThreshold) {
    // A line with no code on it: not this signal, and no character is shown.
    result.carrierOnly = true;
    progress.Done();
    return result;
  }
  result.signalFound = true;
  ReframeFirstCharacter(best);
  result.tracking = best.plan;
  result.chipOffsetSeconds = best.despread.offset / kBasebandRate * timeScale;
  result.timeScale = timeScale;
  result.correlationTrace.assign(best.despread.correlation.begin(), best.despread.correlation.end());
  result.chips = best.despread.chips;
  result.reference = best.despread.reference;
  result.incompleteCharacters = best.cutShort ? 1 : 0;

  progress.Update(0.95, "measuring");
  // With the keying known, the line it leaves gives the levels and the line's true width.
  const KeyedLine line = MeasureKeyedLine(best.baseband, best.despread.offset,
                                          KeyedChipPhases(best.kept, best.despread.chips.size()));
  if (line.ok) result.carrier.spreadHz = line.widthHz / timeScale;
  const Levels levels = MeasureLevels(line, best.plan, best.chipNoise, best.kept);
  ReportLevels(levels, result);
  ReportCharacters(best, levels, result);

  StageInput stageInput;
  stageInput.chips = &best.despread.chips;
  // Stages are told at most 30 dB below the keying, so a noiseless recording's
  // filter tails do not pass for a stage.
  double keyedPower = 0;
  const std::vector<Complex>& chips = best.despread.chips;
  size_t keyBegin = static_cast<size_t>(best.kept.front().leadInChip);
  size_t keyEnd = std::min(chips.size(), static_cast<size_t>(best.kept.back().endChip));
  for (size_t k = keyBegin; k < keyEnd; ++k) keyedPower += std::norm(chips[k]);
  keyedPower /= static_cast<double>(std::max<size_t>(1, keyEnd - keyBegin));
  stageInput.chipNoise = std::max(best.chipNoise, kStageFloor * keyedPower);
  stageInput.keyedSignal = std::max(0.0, keyedPower - best.chipNoise);
  stageInput.firstChipSeconds = best.despread.offset / kBasebandRate;
  stageInput.keyingBeginChip = static_cast<long>(best.kept.front().leadInChip);
  stageInput.keyingEndChip = static_cast<long>(best.kept.back().endChip);
  result.stages = DetectStages(stageInput);
  for (StageSpan& s : result.stages) {
    s.beginSeconds *= timeScale;
    s.endSeconds *= timeScale;
  }

  if (!settings_.expect.empty()) {
    int64_t total = static_cast<int64_t>(best.despread.chips.size());
    int64_t end = best.kept.back().endChip;
    if (total - end < kKeyingTailChips) end = total;  // keying ran on to the end of the file
    result.expected = CompareWithExpected(best.kept, settings_.expect, best.kept.front().leadInChip, end);
  }
  progress.Done();
  return result;
}

ReceiverResult Receive(AudioReader& reader, const ReceiverSettings& settings, Progress& progress) {
  Receiver receiver(settings, reader.Rate());
  std::vector<double> block;
  while (true) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    receiver.Push(std::span<const double>(block));
    if (reader.Frames() > 0) {  // a pipe tells its length only at its end
      progress.Update(0.5 * static_cast<double>(reader.FramesRead()) / static_cast<double>(reader.Frames()),
                      "reading");
    }
  }
  ReceiverResult result = receiver.Finish(progress);
  result.file = reader.Name();
  result.channels = reader.Channels();
  return result;
}

ReceiverResult Receive(const std::string& path, const ReceiverSettings& settings, Progress& progress) {
  AudioReader reader(path);
  return Receive(reader, settings, progress);
}

}  // namespace emesig::dsp
