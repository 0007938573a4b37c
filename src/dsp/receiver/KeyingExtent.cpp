#include "dsp/receiver/KeyingExtent.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Two characters of chips: at -22 dB in 2500 Hz (0.13 of the noise per chip) the
// keying's power stands about four sigmas over the noise in a block this long.
constexpr int64_t kBlockChips = 1072;
// A block's power over the noise counts as signal from this many sigmas (noise
// alone passes it about once in thirty thousand blocks).
constexpr double kPresentSigmas = 4.0;
// The keying holds half its power in the line; a block whose line holds between
// these shares of its power over the noise is keying (the sine holds it all, the
// reversals none, and the measured shares scatter by less than a quarter).
constexpr double kKeyingLineLow = 0.25, kKeyingLineHigh = 0.75;

enum class BlockKind { Unclear, Keying, Other };

struct Level {
  double excess = 0;  // mean chip power over the noise
  double line = 0;    // mean power of the tracked line over its own noise
};

Level Measure(const Despread& d, const TrackingPlan& plan, double chipNoise, int64_t begin, int64_t end) {
  Level level;
  const bool coherent = plan.combining == Combining::Coherent && !d.reference.empty();
  const double lineNoise = chipNoise / (2.0 * plan.referenceHalfChips + 1);
  for (int64_t k = begin; k < end; ++k) {
    level.excess += std::norm(d.chips[static_cast<size_t>(k)]);
    if (coherent) level.line += std::norm(d.reference[static_cast<size_t>(k)]);
  }
  const double n = static_cast<double>(std::max<int64_t>(1, end - begin));
  level.excess = level.excess / n - chipNoise;
  level.line = coherent ? level.line / n - lineNoise : 0.5 * level.excess;  // unknown: taken as keying
  return level;
}

BlockKind Classify(const Level& level, double chipNoise, int64_t chips) {
  const double rho = std::max(0.0, level.excess / chipNoise);
  const double sigma =
      chipNoise * std::sqrt((1 + 2 * rho) / static_cast<double>(std::max<int64_t>(chips, 1)));
  if (level.excess < kPresentSigmas * sigma) return BlockKind::Unclear;
  const double share = level.line / level.excess;
  return share > kKeyingLineLow && share < kKeyingLineHigh ? BlockKind::Keying : BlockKind::Other;
}

// Where the keying's power stops inside [from, to): the split that leaves the
// most power above the midpoint of keying and noise before it.
int64_t PowerEnd(const Despread& d, double chipNoise, double excess, int64_t from, int64_t to) {
  double sum = 0, best = 0;
  int64_t end = from;
  for (int64_t k = from; k < to; ++k) {
    sum += std::norm(d.chips[static_cast<size_t>(k)]) - chipNoise - 0.5 * excess;
    if (sum > best) {
      best = sum;
      end = k + 1;
    }
  }
  return end;
}

// Where the line the keying leaves begins inside [from, to): the split that leaves
// the most line power above a quarter of the keying's power after it.
int64_t LineBegin(const Despread& d, double excess, int64_t from, int64_t to) {
  double sum = 0, best = 0;
  int64_t begin = to;
  for (int64_t k = to - 1; k >= from; --k) {
    sum += std::norm(d.reference[static_cast<size_t>(k)]) - 0.25 * excess;
    if (sum > best) {
      best = sum;
      begin = k;
    }
  }
  return begin;
}

}  // namespace

KeyingSpan FindKeyingSpan(const Despread& d, const TrackingPlan& plan, double chipNoise, int64_t firstChip,
                          int64_t lastChip) {
  const int64_t total = static_cast<int64_t>(d.chips.size());
  KeyingSpan span{std::clamp<int64_t>(firstChip, 0, total), std::clamp<int64_t>(lastChip, 0, total)};
  if (chipNoise <= 0 || span.beginChip >= span.endChip) return span;
  const Level keyed = Measure(d, plan, chipNoise, span.beginChip, span.endChip);
  const bool coherent = plan.combining == Combining::Coherent && !d.reference.empty();
  // Back from the first character decoded, block by block, while no other stage shows.
  if (coherent) {
    for (int64_t end = span.beginChip; end - kBlockChips >= 0; end -= kBlockChips) {
      const int64_t begin = end - kBlockChips;
      const BlockKind kind = Classify(Measure(d, plan, chipNoise, begin, end), chipNoise, kBlockChips);
      if (kind == BlockKind::Other) {
        span.beginChip = std::min(span.beginChip, LineBegin(d, keyed.excess, begin, end));
        break;
      }
      if (kind == BlockKind::Keying) span.beginChip = begin;
    }
  }
  // On from the last character decoded to the last block that is keying.
  int64_t lastKeying = -1;
  for (int64_t begin = span.endChip; begin + kBlockChips <= total; begin += kBlockChips) {
    const BlockKind kind =
        Classify(Measure(d, plan, chipNoise, begin, begin + kBlockChips), chipNoise, kBlockChips);
    if (kind == BlockKind::Other) break;
    if (kind == BlockKind::Keying) lastKeying = begin;
  }
  const int64_t tailFrom = lastKeying >= 0 ? lastKeying : span.endChip;
  span.endChip = std::max(span.endChip, PowerEnd(d, chipNoise, keyed.excess, tailFrom, total));
  return span;
}

}  // namespace emesig::dsp
