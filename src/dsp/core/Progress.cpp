#include "dsp/core/Progress.h"

#include <algorithm>
#include <cstdio>

namespace emesig::dsp {

void Progress::Update(double fraction, const std::string& what) {
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw Cancelled{};
  if (!enabled_) return;
  int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (percent == lastPercent_ && what == lastWhat_) return;
  lastPercent_ = percent;
  lastWhat_ = what;
  const int width = 30;
  int filled = percent * width / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%% %-24s", filled, "##############################", width - filled,
               "", percent, what.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Done() {
  if (drawn_) {
    std::fprintf(stderr, "\r%*s\r", 64, "");
    std::fflush(stderr);
  }
  drawn_ = false;
}

}  // namespace emesig::dsp
