#include "platform/pc/RingLapWatch.h"

namespace emesig {

bool RingLapWatch::Looked(uint64_t transferred, uint64_t passBytes) {
  // The first byte the program may not have rewritten is where its segment began.
  uint64_t unwritten = lastLook_ / kSegmentAlignBytes * kSegmentAlignBytes;
  bool lapped = looked_ && transferred > unwritten + passBytes;
  looked_ = true;
  lastLook_ = transferred;
  if (lapped) ++laps_;
  return lapped;
}

}  // namespace emesig
