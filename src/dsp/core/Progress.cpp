#include "dsp/core/Progress.h"

#include <algorithm>
#include <cstdio>

namespace emesig::dsp {

namespace {

// The estimate of what is left needs a little done first to mean anything.
constexpr double kEstimateFromFraction = 0.02;
constexpr double kEstimateFromSeconds = 1.0;
// How long the work will take is judged from its pace over this much of it: long
// enough for a file's first blocks, short enough that the bar comes at once.
constexpr double kJudgePaceAfterSeconds = 0.5;

// h:mm:ss or m:ss.
std::string Clock(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[24];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(bool enabled, double longerThanSeconds)
    : enabled_(enabled), longerThanSeconds_(longerThanSeconds), start_(std::chrono::steady_clock::now()) {}

bool Progress::LooksLong(double fraction, double elapsed) const {
  if (longerThanSeconds_ <= 0) return true;
  if (elapsed < kJudgePaceAfterSeconds) return false;
  // With nothing done yet to judge by, only the time itself says it is long.
  if (fraction <= 0) return elapsed >= longerThanSeconds_;
  return elapsed / fraction > longerThanSeconds_;
}

std::string Progress::Timing(double fraction, double elapsed) {
  std::string text = Clock(elapsed);
  if (fraction >= kEstimateFromFraction && elapsed >= kEstimateFromSeconds && fraction < 1.0) {
    text += ", about " + Clock(elapsed * (1.0 - fraction) / fraction) + " left";
  }
  return text;
}

void Progress::Update(double fraction, const std::string& what) {
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw Cancelled{};
  if (!enabled_) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  int percent = static_cast<int>(fraction * 100);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!drawn_ && !LooksLong(fraction, elapsed)) return;
  int second = static_cast<int>(elapsed);
  // Redrawn when anything shown changes, the clock's seconds included.
  if (percent == lastPercent_ && what == lastWhat_ && second == lastSecond_) return;
  lastPercent_ = percent;
  lastWhat_ = what;
  lastSecond_ = second;
  const int width = 20;
  int filled = percent * width / 100;
  std::string timing = Timing(fraction, elapsed);
  std::fprintf(stderr, "\r[%.*s%*s] %3d%% %-18s %-28s", filled, "####################", width - filled, "",
               percent, what.c_str(), timing.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Done() {
  if (drawn_) {
    std::fprintf(stderr, "\r%*s\r", 79, "");
    std::fflush(stderr);
  }
  drawn_ = false;
}

}  // namespace emesig::dsp
