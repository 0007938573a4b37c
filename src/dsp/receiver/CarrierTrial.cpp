#include "dsp/receiver/CarrierTrial.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/receiver/CarrierTracker.h"

namespace emesig::dsp {

namespace {

constexpr double kSameLineHz = 2.0;
// A spread carrier's own skirt shows as further lines beside it: within this many
// of its widths either side a line is the carrier's and is never notched.
constexpr double kOwnSkirtWidths = 1.5;
constexpr double kSidebandToleranceHz = 0.6;
// The odd multiples of the reversals' first sidebands that stand out in a spectrum
// of the stages (the 8-cycle stage's fall off faster than the 64-cycle one's).
constexpr int kOwnSidebands8 = 3;
constexpr int kOwnSidebands64 = 9;
// A pair of lines this many sidebands apart has the carrier between them.
constexpr int kPairSidebands64 = 3;
// Interfering lines are notched with an amplitude followed over this either side.
constexpr double kNotchHalfSeconds = 0.5;
constexpr double kNotchShare = 0.3;
// The log-odds a passed parity adds to a framing (a second bit error is that unlikely).
constexpr double kParityLogOdds = 5.0;

// True when `deltaHz` is where a reversal stage puts a sideband (or a pair's
// half-spacing), so the line belongs to the carrier's own signal.
bool IsOwnSideband(double deltaHz) {
  double d = std::abs(deltaHz);
  for (int k = 1; k <= kOwnSidebands8; ++k)
    if (std::abs(d - (2 * k - 1) * kReversals8Hz) < kSidebandToleranceHz) return true;
  for (int k = 1; k <= kOwnSidebands64; k += 2)
    if (std::abs(d - k * kReversals64Hz) < kSidebandToleranceHz) return true;
  return false;
}

// True when two lines `half` either side of a point are a stage's sideband pair.
bool IsSidebandPair(double half) {
  bool pair = std::abs(half - kReversals8Hz) < kSidebandToleranceHz;
  for (int k = 1; k <= kPairSidebands64; k += 2)
    pair = pair || std::abs(half - k * kReversals64Hz) < kSidebandToleranceHz;
  return pair;
}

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

// The characters shown from the attempt's despread grid: both gates passed, the
// code evidence added up from those that pass parity.
void KeepCharacters(Attempt& a, const ReceiverSettings& settings) {
  // Decoded first: the scale is not held beside the decoder's tables.
  const std::vector<DecodedCharacter> decoded = DecodeCharacters(a.despread, a.plan, a.chipNoise, settings);
  const std::vector<double> scale = CorrelationScale(a.despread.correlation);
  a.strongest = StrongestFraming(a.despread.correlation, scale);
  for (const DecodedCharacter& c : decoded) {
    double s = scale.empty() ? 1.0 : scale[std::min(static_cast<size_t>(c.leadInChip), scale.size() - 1)];
    double contrast = c.meanMetric / s;
    if (c.meanMetric < kCharacterGate || contrast < kCharacterGate) continue;
    if (!c.complete) {
      // Fragments after the last whole character are the one the run's end cut short.
      if (c.bitCount > 0 && !a.kept.empty()) a.cutShort = true;
      continue;
    }
    a.kept.push_back(c);
    // Only the characters emesig keys speak for its code.
    if (c.parityOk && KeyedByEmesig(c.character)) a.evidence += contrast - kCharacterGate;
  }
}

// A bit's margin set to what the parity leaves it, the two smallest found again.
void SetMargin(DecodedCharacter& c, int bit, double logOdds) {
  c.bitMargins[bit] = std::max(0.0, logOdds) / std::max(c.meanMetric, 1e-9);
  c.margin = c.secondMargin = 1e300;
  for (int b = 0; b < kBitsPerCharacter; ++b) {
    const double m = c.bitMargins[b];
    if (m < c.margin) {
      c.secondMargin = c.margin;
      c.margin = m;
    } else {
      c.secondMargin = std::min(c.secondMargin, m);
    }
  }
}

}  // namespace

bool SameCandidate(const Candidate& a, const Candidate& b) {
  return std::abs(a.carrier.frequencyHz - b.carrier.frequencyHz) < kSameLineHz;
}

std::vector<Candidate> Candidates(const std::vector<CarrierEstimate>& lines, size_t most) {
  std::vector<Candidate> out;
  auto add = [&](const CarrierEstimate& c, size_t line) {
    const Candidate candidate{c, line};
    for (const Candidate& o : out)
      if (SameCandidate(o, candidate)) return;
    if (out.size() < most) out.push_back(candidate);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (!IsSidebandPair(0.5 * std::abs(lines[i].frequencyHz - lines[j].frequencyHz))) continue;
      const double midHz = 0.5 * (lines[i].frequencyHz + lines[j].frequencyHz);
      // A carrier heard there already is tried as heard, with its own drift.
      if (std::any_of(lines.begin(), lines.end(), [&](const CarrierEstimate& l) {
            return std::abs(l.frequencyHz - midHz) < kSameLineHz;
          }))
        continue;
      CarrierEstimate mid = lines[i];
      mid.frequencyHz = midHz;
      mid.driftHzPerSec = 0.5 * (lines[i].driftHzPerSec + lines[j].driftHzPerSec);
      add(mid, i);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) add(lines[i], i);
  return out;
}

CleanedBaseband CleanBaseband(const HeldBaseband& baseband, const CarrierEstimate& carrier,
                              double extraSpreadHz, const std::vector<CarrierEstimate>& lines) {
  CleanedBaseband out(baseband, carrier.frequencyHz - kNominalCarrier, carrier.driftHzPerSec);
  const int notch = static_cast<int>(kNotchHalfSeconds * kBasebandRate);
  for (const CarrierEstimate& other : lines) {
    double delta = other.frequencyHz - carrier.frequencyHz;
    // Lines much weaker than the carrier tried do it little harm.
    const double own = kSameLineHz + kOwnSkirtWidths * (carrier.spreadHz + extraSpreadHz);
    if (std::abs(delta) < own || IsOwnSideband(delta) || other.score - 1 < kNotchShare * (carrier.score - 1))
      continue;
    out.Notch(delta, other.driftHzPerSec - carrier.driftHzPerSec, notch);
  }
  return out;
}

Attempt TryCarrier(const HeldBaseband& baseband, const Candidate& candidate, TrialContext& context,
                   const std::vector<int>& offsets, const std::function<void(double)>& progress,
                   double extraSpreadHz, int referenceHalfChips) {
  Attempt a;
  a.carrier = candidate.carrier;
  a.line = candidate.line;
  a.extraSpreadHz = extraSpreadHz;
  a.trial = context.trials++;
  a.plan = PlanTracking(a.carrier.spreadHz + extraSpreadHz, a.carrier.resolutionHz);
  if (referenceHalfChips > 0) {
    a.plan.combining = Combining::Coherent;
    a.plan.referenceHalfChips = referenceHalfChips;
  }
  a.chipNoise = kBasebandPerChip * std::max(a.carrier.noiseVariance, context.noiseFloor);
  a.despread = ChooseChipTiming(CleanBaseband(baseband, a.carrier, extraSpreadHz, context.lines), a.plan,
                                a.chipNoise, offsets, progress);
  KeepCharacters(a, context.settings);
  return a;
}

void DecodeAgain(Attempt& a, const ReceiverSettings& settings) {
  a.kept.clear();
  a.cutShort = false;
  a.evidence = 0;
  KeepCharacters(a, settings);
}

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
    keyed += LogAddExp(l90, l180) - std::log(2.0);
  }
  double late = LogAddExp(LogAddExp(reversalsA, reversalsB), keyed) - std::log(3.0);
  // Every character sent passes parity, and the first bit alone decides it here.
  int lateBits[8];
  std::copy(std::begin(c.bits), std::end(c.bits), lateBits);
  lateBits[0] = 0;
  if (OddParity(lateBits) && !c.parityOk) late += kParityLogOdds;
  if (early >= late) return;
  c.bits[0] = 0;
  c.leadInChip += kOneBitDelayChips;
  SpellCharacter(c);
}

// A parity code lost (a burst blanked it) with the next character's first code:
// the last bit and the next first bit swapped put every later code in the same
// place, so the code cannot tell them apart and the decoder may keep the swap,
// which fails both parities. Each parity then says which way it goes.
void FillParityAcrossBoundaries(Attempt& a) {
  for (size_t i = 0; i + 1 < a.kept.size(); ++i) {
    DecodedCharacter& c = a.kept[i];
    DecodedCharacter& d = a.kept[i + 1];
    const int last = kBitsPerCharacter - 1;
    if (!c.complete || !d.complete || c.parityOk || d.parityOk || c.endChip != d.leadInChip ||
        c.bits[last] == d.bits[0])
      continue;
    // What the two codes say for the swap as decoded, against both parities.
    const double against = c.meanMetric * c.bitMargins[last] + d.meanMetric * d.bitMargins[0];
    const double logOdds = 2 * kParityLogOdds - against;
    if (logOdds <= 0) continue;
    const int64_t shift = c.bits[last] ? -kOneBitDelayChips : kOneBitDelayChips;
    c.bits[last] ^= 1;
    d.bits[0] ^= 1;
    c.endChip += shift;
    d.leadInChip += shift;
    SpellCharacter(c);
    SpellCharacter(d);
    SetMargin(c, last, logOdds);
    SetMargin(d, 0, logOdds);
  }
}

// The residual phase over the keying alone (the sine before it sits 45 degrees away).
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

}  // namespace emesig::dsp
