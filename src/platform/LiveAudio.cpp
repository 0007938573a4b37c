/*
 * Builds the operator's one-line sound report. A lost device outranks everything else; otherwise
 * gaps, silence and dropped bytes are reported, and "" when both gaps and drops are zero.
 */
#include "platform/LiveAudio.h"

#include <cstdio>

namespace emesig {

std::string LiveAudio::Trouble() const {
  char line[200];
  if (time_.LostAtNs() >= 0) {
    std::snprintf(line, sizeof line,
                  "the sound device stopped playing at %.1f s; the run went on without sound",
                  static_cast<double>(time_.LostAtNs()) / 1e9);
    return line;
  }
  uint64_t gaps = feed_.underruns.load();
  uint64_t dropped = feed_.dropped.load();
  if (gaps == 0 && dropped == 0) return {};
  std::snprintf(line, sizeof line, "the sound had %llu gap(s), %.1f ms of silence in all, and %llu byte(s) lost",
                static_cast<unsigned long long>(gaps),
                static_cast<double>(feed_.paddedBytes.load()) * kCardBytePeriodNs / 1e6,
                static_cast<unsigned long long>(dropped));
  return line;
}

}  // namespace emesig
