#include "platform/host/CardPlayout.h"

#include <algorithm>

namespace emesig {

CardPlayout::Taken CardPlayout::Take(float* out, size_t frames, bool pad) {
  Taken taken;
  while (taken.frames < frames) {
    std::span<const float> queued = feed_.samples.AcquireRead(frames - taken.frames);
    if (queued.empty()) break;
    std::copy(queued.begin(), queued.end(), out + taken.frames);
    feed_.samples.CommitRead(queued.size());
    taken.frames += queued.size();
    dry_ = false;
  }
  if (taken.frames == frames) return taken;
  // The ring is empty. Only while the card plays is silence in its place a gap.
  bool playing = feed_.samples.Read() < feed_.endAt.load(std::memory_order_acquire);
  if (playing && !pad) return taken;
  size_t rest = frames - taken.frames;
  std::fill_n(out + taken.frames, rest, 0.0f);
  taken.frames = frames;
  if (playing) {
    taken.missing = rest;
    taken.gapBegan = !dry_;
  }
  dry_ = true;
  return taken;
}

}  // namespace emesig
