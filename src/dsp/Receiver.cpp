/*
 * Runs the receiver end to end on one audio stream. ReadBaseband resamples the input to the source
 * rate and mixes it down to complex baseband, the carrier search decides whether anything is
 * there, and the found line is removed before despreading. Despreading is tried at each of the 16
 * baseband sample offsets within a chip, and the offset with the tallest correlation peaks feeds
 * the code-timing decoder, which runs a second time when the bias adapts. The kept characters then
 * set the span over which the levels, the residual carrier, the stages and the expected-text tally
 * are measured, all written into one ReceiverResult.
 */
#include "dsp/Receiver.h"

#include <algorithm>
#include <cmath>

#include "dsp/AudioFile.h"
#include "dsp/ChipFilter.h"
#include "dsp/CodeTimingDecoder.h"
#include "dsp/Despreader.h"
#include "dsp/Progress.h"
#include "dsp/Resampler.h"
#include "dsp/SignalFormat.h"

namespace emesig::dsp {

namespace {

constexpr size_t kReadBlock = 1 << 16;
// A character is shown only when its bits' mean correlation reaches this (noise sigmas).
constexpr double kCharacterGate = 1.5;

// Fills the input's rate, channels and length into `result` and moves the progress bar over its
// first half, 0 to 0.5; the bar only moves while the reader knows its frame count.
std::vector<Complex> ReadBaseband(AudioReader& reader, ReceiverResult& result, Progress& progress) {
  result.inputRate = reader.Rate();
  result.channels = reader.Channels();
  result.seconds = static_cast<double>(reader.Frames()) / reader.Rate();
  Resampler resampler(reader.Rate(), kSourceRate);
  Downconverter down;
  std::vector<Complex> baseband;
  // A pipe's header is not checked against any file size: do not trust it with memory.
  if (reader.Seekable()) baseband.reserve(static_cast<size_t>(result.seconds * kBasebandRate) + 64);
  std::vector<double> block, resampled;
  while (true) {
    reader.Read(block, kReadBlock);
    // An empty read is the only way out of the loop.
    if (block.empty()) break;
    resampled.clear();
    resampler.Process(block, resampled);
    down.Process(resampled, baseband);
    if (reader.Frames() > 0) {
      progress.Update(0.5 * static_cast<double>(reader.FramesRead()) / static_cast<double>(reader.Frames()), "reading");
    }
  }
  // The resampler is flushed first so its tail still passes through the downconverter, and only
  // then is the downconverter flushed.
  resampled.clear();
  resampler.Flush(resampled);
  down.Process(resampled, baseband);
  down.Flush(baseband);
  // A pipe tells its length only at its end.
  result.seconds = static_cast<double>(reader.FramesRead()) / reader.Rate();
  return baseband;
}

// What one chip-timing offset yields; reference, quadrature and inPhase are filled only under
// coherent tracking.
struct Despread {
  int offset = 0;
  std::vector<Complex> chips, reference;
  std::vector<double> quadrature, inPhase, correlation;
};

// Coherent tracking follows a carrier reference over ±referenceHalfChips, splits the chips against
// it into quadrature and in-phase parts, and correlates the quadrature part with a noise sigma of
// sqrt(chipNoise/2), half the chip noise per real component; non-coherent tracking adds chip power
// over blocks of plan.blockChips.
Despread DespreadAt(const std::vector<Complex>& z, int offset, const TrackingPlan& plan, double chipNoise) {
  Despread d;
  d.offset = offset;
  d.chips = IntegrateChips(z, offset);
  if (plan.combining == Combining::Coherent) {
    d.reference = TrackReference(d.chips, plan.referenceHalfChips);
    SoftChips(d.chips, d.reference, plan.referenceHalfChips, chipNoise, d.quadrature, d.inPhase);
    d.correlation = CorrelateCoherent(d.quadrature, std::sqrt(chipNoise / 2));
  } else {
    d.correlation = CorrelateNonCoherent(d.chips, plan.blockChips, chipNoise);
  }
  return d;
}

// Sums the fourth power of the positive correlation, so a few tall peaks outweigh many low ones:
// one peak of 4 gives 256, four peaks of 2 give only 64, and negative values add nothing.
double PeakEnergy(const std::vector<double>& correlation) {
  double sum = 0;
  for (double c : correlation) {
    double v = std::max(c, 0.0);
    sum += v * v * v * v;
  }
  return sum;
}

// Total Eb/N0 of a 63-chip bit from its normalised correlation.
double BitEbN0(double metric, double metricSquare, const TrackingPlan& plan) {
  // Coherent: the squared metric less 1, the unit noise variance of a normalised correlation.
  // Non-coherent: the metric times 2·63 over the root of the summed squared block lengths;
  // blockChips 21 makes three blocks, sqrt(3·441) ≈ 36.4, so Eb/N0 ≈ 3.46·metric, while one
  // 63-chip block gives 2·metric.
  if (plan.combining == Combining::Coherent) return metricSquare - 1;
  double sumSquares = 0;
  for (int start = 0; start < kCodeLength; start += plan.blockChips) {
    double len = std::min(plan.blockChips, kCodeLength - start);
    sumSquares += len * len;
  }
  return 2.0 * kCodeLength * metric / std::sqrt(sumSquares);
}

// Floors its argument at 1e-12, so a zero or negative ratio reports -120 dB rather than -inf or
// NaN.
double Db(double x) { return 10 * std::log10(std::max(x, 1e-12)); }

}  // namespace

ReceiverResult Receive(const std::string& path, const ReceiverSettings& settings, Progress& progress) {
  AudioReader reader(path);
  return Receive(reader, settings, progress);
}

ReceiverResult Receive(AudioReader& reader, const ReceiverSettings& settings, Progress& progress) {
  ReceiverResult result;
  result.file = reader.Name();
  // Also sets inputRate, channels and seconds, so these are reported even when no carrier is
  // found.
  std::vector<Complex> z = ReadBaseband(reader, result, progress);

  progress.Update(0.5, "carrier search");
  result.carrier = SearchCarrier(z, settings.search);
  const CarrierEstimate& carrier = result.carrier;
  result.carrierHz = carrier.frequencyHz;
  result.driftHzPerMin = carrier.driftHzPerSec * 60;
  // With no carrier, or a noise variance that would leave chipNoise non-positive, the result
  // returns with signalFound false but with the search's figures filled in.
  if (!carrier.found || carrier.noiseVariance <= 0) {
    progress.Done();
    return result;
  }
  result.signalFound = true;
  RemoveCarrierLine(z, carrier.frequencyHz - kNominalCarrier, carrier.driftHzPerSec);
  result.tracking = PlanTracking(carrier.spreadHz, carrier.resolutionHz);
  // A chip sums 16 baseband samples, so the per-sample noise variance is scaled by that count.
  const double chipNoise = kBasebandPerChip * carrier.noiseVariance;

  // Code timing within a chip: the offset whose correlation peaks stand highest.
  Despread best;
  // Starting at -1 lets the first offset win even when its energy is 0; the strict > keeps the
  // earliest offset on ties.
  double bestEnergy = -1;
  for (int offset = 0; offset < kBasebandPerChip; ++offset) {
    progress.Update(0.6 + 0.25 * offset / kBasebandPerChip, "despreading");
    Despread d = DespreadAt(z, offset, result.tracking, chipNoise);
    double energy = PeakEnergy(d.correlation);
    if (energy > bestEnergy) bestEnergy = energy, best = std::move(d);
  }
  // Converts baseband samples to seconds: offset 4 gives 4 / 1923.125 ≈ 2.08 ms.
  result.chipOffsetSeconds = best.offset / kBasebandRate;
  result.correlationTrace.assign(best.correlation.begin(), best.correlation.end());

  progress.Update(0.9, "decoding");
  std::vector<double> phaseZero;
  if (result.tracking.combining == Combining::Coherent) {
    phaseZero = PhaseZeroEvidence(best.chips, best.reference, result.tracking.referenceHalfChips, chipNoise);
  }
  DecoderCosts costs;
  costs.bitBias = settings.bitBias;
  std::vector<DecodedCharacter> decoded = FrameCharacters(CodeTimingDecoder(costs).Decode(best.correlation, phaseZero));
  // The likelihood's own cost per bit is half the correlation a bit reaches: decode
  // again with the level the first pass found.
  double peakSum = 0;
  int peakCount = 0;
  for (const DecodedCharacter& c : decoded)
    if (c.complete && c.meanMetric >= kCharacterGate) peakSum += c.meanMetric, ++peakCount;
  // The bias becomes half the mean peak of gated complete characters, clamped between the gate and
  // three times the configured bias: mean peaks of 6 sigma give 3, inside [1.5, 6] for the default
  // 2, and because that differs by more than 0.1 the decode is repeated.
  if (peakCount > 0 && settings.adaptBias) {
    double bias = std::clamp(0.5 * peakSum / peakCount, kCharacterGate, 3 * settings.bitBias);
    if (std::abs(bias - costs.bitBias) > 0.1) {
      costs.bitBias = bias;
      decoded = FrameCharacters(CodeTimingDecoder(costs).Decode(best.correlation, phaseZero));
    }
  }

  // Report complete characters that carry their weight; measure levels over them.
  std::vector<DecodedCharacter> kept;
  double signalEnergy = 0, noiseEnergy = 0, ebSum = 0;
  long chipsUsed = 0;
  for (const DecodedCharacter& c : decoded) {
    // incompleteCharacters only ever becomes 1, and only for a gated fragment that follows at
    // least one kept character.
    if (!c.complete || c.meanMetric < kCharacterGate) {
      // Fragments after the last whole character are the one the run's end cut short.
      if (!c.complete && c.bitCount > 0 && c.meanMetric >= kCharacterGate && !kept.empty()) result.incompleteCharacters = 1;
      continue;
    }
    kept.push_back(c);
    CharacterReport r;
    // A chip lasts 128 / 15385 s ≈ 8.32 ms, so lead-in chip 1000 starts about 8.32 s after the
    // grid's chip 0.
    r.seconds = result.chipOffsetSeconds + static_cast<double>(c.leadInChip) * kChipSeconds;
    r.character = c.character;
    r.parityOk = c.parityOk;
    for (int b = 0; b < kBitsPerCharacter; ++b) r.bits += c.bits[b] ? '1' : '0';
    r.correlation = c.meanMetric;
    result.characters.push_back(r);
    // Chip indices past the despread chips are skipped, so a character at the very end is measured
    // over the chips that exist.
    for (int64_t k = c.leadInChip; k < c.endChip && k < static_cast<int64_t>(best.chips.size()); ++k) {
      size_t i = static_cast<size_t>(k);
      if (result.tracking.combining == Combining::Coherent) {
        signalEnergy += 2 * std::norm(best.reference[i]);
        noiseEnergy += 2 * best.inPhase[i] * best.inPhase[i];
      } else {
        signalEnergy += std::norm(best.chips[i]) - chipNoise;
        noiseEnergy += chipNoise;
      }
      ++chipsUsed;
    }
  }
  if (chipsUsed > 0 && noiseEnergy > 0) {
    double ec = signalEnergy / static_cast<double>(chipsUsed);
    double v = noiseEnergy / static_cast<double>(chipsUsed);
    // The reference averages 2·referenceHalfChips+1 chips and so still carries noise v divided by
    // that count; subtracting it leaves the chip energy.
    if (result.tracking.combining == Combining::Coherent) ec -= v / (2 * result.tracking.referenceHalfChips + 1);
    result.levelsKnown = ec > 0;
    // Per-character Eb/N0 against the noise measured beside the decoded chips.
    for (size_t i = 0; i < kept.size(); ++i) {
      // BitEbN0 is in units of chipNoise; the factor chipNoise / v rescales it to the noise
      // measured over the kept chips.
      double eb = BitEbN0(kept[i].meanMetric, kept[i].meanMetricSquare, result.tracking) * chipNoise / v;
      result.characters[i].ebN0Db = Db(eb);
      ebSum += eb;
    }
    result.ecN0Db = Db(ec / v);
    // Ec/N0 over the chip time is C/N0 in Hz, then taken over 2500 Hz: an Ec/N0 of 0 dB gives
    // -10·log10(0.00832·2500) ≈ -13.2 dB.
    result.snrDb2500 = Db(ec / (v * kChipSeconds * 2500.0));
    result.ebN0Db = Db(ebSum / static_cast<double>(kept.size()));
    result.correlationGainDb = result.ebN0Db - result.ecN0Db;
  }

  // The residual carrier over the keying alone: the sine before it sits 45 degrees away.
  if (result.tracking.combining == Combining::Coherent && !kept.empty()) {
    // The fit runs over the reference from the first kept lead-in to the last kept end, cut at the
    // reference's length; a residual outside the search resolution is ignored.
    size_t begin = static_cast<size_t>(kept.front().leadInChip), end = static_cast<size_t>(kept.back().endChip);
    std::vector<Complex> keyed(best.reference.begin() + static_cast<long>(begin), best.reference.begin() + static_cast<long>(std::min(end, best.reference.size())));
    ResidualLine residual = MeasureResidual(keyed, chipNoise / (2 * result.tracking.referenceHalfChips + 1));
    if (residual.ok && std::abs(residual.hz) < carrier.resolutionHz) {
      // A residual of 0.1 Hz drifting 0.002 Hz/s, with keying from t0 = 10 s, moves the carrier at
      // 0 s by 0.1 - 0.02 = 0.08 Hz.
      double t0 = result.chipOffsetSeconds + static_cast<double>(begin) * kChipSeconds;
      // The fit's time origin is the keying's start; carry it back to 0 s.
      result.carrierHz += residual.hz - residual.driftHzPerSec * t0;
      result.driftHzPerMin += residual.driftHzPerSec * 60;
    }
  }

  // Holds a pointer into best.chips, which lives only until this function returns; the keying
  // bounds keep their defaults when nothing was kept.
  StageInput stageInput;
  stageInput.chips = &best.chips;
  stageInput.chipNoise = chipNoise;
  stageInput.firstChipSeconds = result.chipOffsetSeconds;
  if (!kept.empty()) {
    stageInput.keyingBeginChip = static_cast<long>(kept.front().leadInChip);
    stageInput.keyingEndChip = static_cast<long>(kept.back().endChip);
  }
  result.stages = DetectStages(stageInput);

  if (!settings.expect.empty() && !kept.empty()) {
    int64_t total = static_cast<int64_t>(best.chips.size());
    int64_t end = kept.back().endChip;
    // 600 chips is about 5 s at 8.32 ms per chip.
    if (total - end < 600) end = total;  // keying ran on to the end of the file
    result.expected = CompareWithExpected(kept, settings.expect, kept.front().leadInChip, end);
  }
  progress.Done();
  return result;
}

}  // namespace emesig::dsp
