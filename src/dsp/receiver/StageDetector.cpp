#include "dsp/receiver/StageDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Silence: return "silence";
    case Stage::Sine: return "sine";
    case Stage::Reversals64: return "reversals-64";
    case Stage::Reversals8: return "reversals-8";
    case Stage::Keying: return "keying";
  }
  return "?";
}

namespace {

constexpr int kWindow = 16;
constexpr double kModelCost = 2.0;  // noise fits a pattern with a mean score of 1
constexpr int kPatterns = 4;        // silence, sine, reversals every 8 chips, every chip
// A stage's pattern is reported when noise alone fits it this well with a chance
// under e^-21 (about 1e-9: the segmentation and alignment tried many spans).
constexpr double kLogStageFalseAlarm = -21.0;
// A silence is reported when the keying's power over its span would stand this
// many sigmas above what it holds.
constexpr double kSilenceSigmas = 5.0;

double Fit(const Complex* y, const int* signs, double noise) {
  Complex sum = 0;
  for (int i = 0; i < kWindow; ++i) sum += static_cast<double>(signs[i]) * y[i];
  return std::norm(sum) / (kWindow * noise) - kModelCost;
}

// The pattern's sign at an absolute chip; 0 for silence.
int PatternSign(int pattern, long chip, int align) {
  switch (pattern) {
    case 1: return 1;
    case 2: return ((chip + align) / 8) % 2 ? -1 : 1;
    case 3: return chip % 2 ? -1 : 1;
  }
  return 0;
}

// What a window of chips leaves unexplained by one pattern at its best phase.
double Residual(const std::vector<Complex>& y, long begin, long end, int pattern, int align) {
  Complex fit = 0;
  double energy = 0;
  for (long k = begin; k < end; ++k) {
    fit += static_cast<double>(PatternSign(pattern, k, align)) * y[static_cast<size_t>(k)];
    energy += std::norm(y[static_cast<size_t>(k)]);
  }
  return pattern == 0 ? energy : energy - std::norm(fit) / static_cast<double>(end - begin);
}

// Moves a change found on the window grid to the chip where the two patterns
// either side leave the least unexplained. Where both fit as well (the sine's last
// 8 chips are also a 0-degree block of the 64-cycle pattern), the change is the
// later chip: the first one the earlier pattern does not explain.
long RefineChange(const std::vector<Complex>& y, long change, int before, int after, int align, long lo,
                  long hi, double chipNoise) {
  long best = change;
  double bestCost = std::numeric_limits<double>::infinity();
  for (long c = std::max(lo + 1, change - kWindow); c <= std::min(hi - 1, change + kWindow); ++c) {
    double cost = Residual(y, std::max(lo, c - 2 * kWindow), c, before, align) +
                  Residual(y, c, std::min(hi, c + 2 * kWindow), after, align);
    if (cost <= bestCost + 0.5 * chipNoise) {
      bestCost = std::min(cost, bestCost);
      best = c;
    }
  }
  return best;
}

// The pattern's fit over whole windows of a span, each window's power in units of
// the noise (unit-mean exponential on noise alone), against its Gamma tail.
bool PatternHolds(const std::vector<Complex>& y, long begin, long end, int pattern, int align, double noise) {
  double sum = 0;
  long windows = 0;
  for (long w = begin; w + kWindow <= end; w += kWindow, ++windows) {
    Complex fit = 0;
    for (long k = w; k < w + kWindow; ++k)
      fit += static_cast<double>(PatternSign(pattern, k, align)) * y[static_cast<size_t>(k)];
    sum += std::norm(fit) / (kWindow * noise);
  }
  return windows > 0 && LogGammaSurvival(static_cast<double>(windows), sum) < kLogStageFalseAlarm;
}

// Silence: the span's power sits nearer the noise than noise plus the keying, and
// the two are told apart by the span's length.
bool SilenceHolds(const std::vector<Complex>& y, long begin, long end, double noise, double keyed) {
  const double n = static_cast<double>(end - begin), rho = keyed / noise;
  if (n <= 0 || rho <= 0) return false;
  double energy = 0;
  for (long k = begin; k < end; ++k) energy += std::norm(y[static_cast<size_t>(k)]) / noise;
  return energy < n * (1 + rho / 2) && n * rho / 2 >= kSilenceSigmas * std::sqrt(n * (1 + 2 * rho));
}

// The patterns' signs over one window: the sine, reversals every chip, and the
// reversals every 8 chips at each of their 8 alignments.
struct WindowPatterns {
  int sine[kWindow], rev8[kWindow], rev64[8][kWindow];
  WindowPatterns() {
    for (int i = 0; i < kWindow; ++i) {
      sine[i] = 1;
      rev8[i] = i % 2 ? -1 : 1;
      for (int o = 0; o < 8; ++o) rev64[o][i] = ((i + o) / 8) % 2 ? -1 : 1;
    }
  }
};

// The 64-cycle pattern's alignment, one for the whole run: the one the windows fit best.
int ChooseAlignment(const std::vector<Complex>& y, long windows, const WindowPatterns& p, double noise) {
  std::array<double, 8> alignScore{};
  for (long w = 0; w < windows; ++w) {
    for (int o = 0; o < 8; ++o)
      alignScore[static_cast<size_t>(o)] +=
          std::max(0.0, Fit(&y[static_cast<size_t>(w * kWindow)], p.rev64[o], noise));
  }
  return static_cast<int>(std::max_element(alignScore.begin(), alignScore.end()) - alignScore.begin());
}

// Ordered segmentation of the windows (the state never goes back): each window's
// pattern, 0 silence to 3 reversals every chip.
std::vector<int> Segment(const std::vector<Complex>& y, long windows, const WindowPatterns& p, int align,
                         double noise) {
  const double none = -std::numeric_limits<double>::infinity();
  std::vector<std::array<double, kPatterns>> best(static_cast<size_t>(windows));
  std::vector<std::array<int8_t, kPatterns>> from(static_cast<size_t>(windows));
  std::array<double, kPatterns> prev{0, none, none, none};
  for (long w = 0; w < windows; ++w) {
    const Complex* window = &y[static_cast<size_t>(w * kWindow)];
    std::array<double, kPatterns> gain{0, Fit(window, p.sine, noise), Fit(window, p.rev64[align], noise),
                                       Fit(window, p.rev8, noise)};
    for (int s = 0; s < kPatterns; ++s) {
      int arg = 0;
      for (int t = 1; t <= s; ++t)
        if (prev[static_cast<size_t>(t)] > prev[static_cast<size_t>(arg)]) arg = t;
      best[static_cast<size_t>(w)][static_cast<size_t>(s)] =
          prev[static_cast<size_t>(arg)] + gain[static_cast<size_t>(s)];
      from[static_cast<size_t>(w)][static_cast<size_t>(s)] = static_cast<int8_t>(arg);
    }
    prev = best[static_cast<size_t>(w)];
  }
  std::vector<int> label(static_cast<size_t>(windows));
  if (windows > 0) {
    int s = static_cast<int>(std::max_element(prev.begin(), prev.end()) - prev.begin());
    for (long w = windows - 1; w >= 0; --w) {
      label[static_cast<size_t>(w)] = s;
      s = from[static_cast<size_t>(w)][static_cast<size_t>(s)];
    }
  }
  return label;
}

constexpr Stage kStages[kPatterns] = {Stage::Silence, Stage::Sine, Stage::Reversals64, Stage::Reversals8};

// The chips' time base: where a chip of the despread run starts, and back.
struct ChipTimes {
  double firstChipSeconds = 0;
  long limit = 0;  // the last chip a stage may reach
  double Seconds(long chip) const { return firstChipSeconds + static_cast<double>(chip) * kChipSeconds; }
  long Chip(double seconds) const {
    return std::clamp(std::lround((seconds - firstChipSeconds) / kChipSeconds), 0L, limit);
  }
};

// The runs of one label as spans, each change moved to the chip it falls on.
std::vector<StageSpan> SpansOf(const std::vector<Complex>& y, const std::vector<int>& label, int align,
                               double noise, const ChipTimes& times) {
  std::vector<StageSpan> spans;
  const long windows = static_cast<long>(label.size());
  for (long w = 0; w < windows; ++w) {
    int pattern = label[static_cast<size_t>(w)];
    if (spans.empty() || spans.back().stage != kStages[pattern]) {
      double begin = 0;
      if (w > 0) {
        int before = label[static_cast<size_t>(w - 1)];
        begin =
            times.Seconds(RefineChange(y, w * kWindow, before, pattern, align, 0, windows * kWindow, noise));
        spans.back().endSeconds = begin;
      }
      spans.push_back({kStages[pattern], begin, 0});
    }
    spans.back().endSeconds = times.Seconds((w + 1) * kWindow);
  }
  return spans;
}

// A stage held for less than two windows is not told apart from its neighbours.
std::vector<StageSpan> MergeShort(const std::vector<StageSpan>& spans) {
  std::vector<StageSpan> kept;
  for (const StageSpan& s : spans) {
    if (s.endSeconds - s.beginSeconds < 2 * kWindow * kChipSeconds && s.stage != Stage::Silence &&
        !kept.empty()) {
      kept.back().endSeconds = s.endSeconds;
      continue;
    }
    if (!kept.empty() && kept.back().stage == s.stage)
      kept.back().endSeconds = s.endSeconds;
    else
      kept.push_back(s);
  }
  return kept;
}

}  // namespace

std::vector<StageSpan> DetectStages(const StageInput& in) {
  const std::vector<Complex>& y = *in.chips;
  if (in.chipNoise <= 0) return {};
  const ChipTimes times{in.firstChipSeconds,
                        in.keyingBeginChip >= 0 ? in.keyingBeginChip : static_cast<long>(y.size())};
  const long windows = times.limit / kWindow;
  const WindowPatterns patterns;
  const int align = ChooseAlignment(y, windows, patterns, in.chipNoise);
  const std::vector<int> label = Segment(y, windows, patterns, align, in.chipNoise);
  std::vector<StageSpan> kept = MergeShort(SpansOf(y, label, align, in.chipNoise, times));
  if (in.keyingBeginChip >= 0 && !kept.empty()) kept.back().endSeconds = times.Seconds(in.keyingBeginChip);
  // Only the stages whose own evidence holds are told; the others are left out.
  std::vector<StageSpan> heard;
  for (const StageSpan& s : kept) {
    const long begin = times.Chip(s.beginSeconds), end = times.Chip(s.endSeconds);
    const int pattern = static_cast<int>(std::find(kStages, kStages + kPatterns, s.stage) - kStages);
    bool holds = pattern == 0 ? SilenceHolds(y, begin, end, in.chipNoise, in.keyedSignal)
                              : PatternHolds(y, begin, end, pattern, align, in.chipNoise);
    if (holds) heard.push_back(s);
  }
  if (in.keyingBeginChip >= 0)
    heard.push_back({Stage::Keying, times.Seconds(in.keyingBeginChip), times.Seconds(in.keyingEndChip)});
  return heard;
}

}  // namespace emesig::dsp
