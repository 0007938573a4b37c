#include "platform/host/LiveAudio.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace emesig {

AudioOutput::Opened LiveAudio::Start(const std::string& device) {
  AudioOutput::Opened opened = output_.Start(device);
  // Called on the program thread. Where the host refuses, the lead grows if the thread
  // then comes late.
  if (opened.trouble.empty() && programPriority_ > 0) AskRealTime(programPriority_);
  // Bus time begins with the run, not with the opening (a fresh server may take a second).
  wall_ = WallTime{DeviceTime::kFollowingNapNs};
  return opened;
}

void LiveAudio::PlayOut() {
  using namespace std::chrono;
  // The ring holds at most its lead and the largest extra one.
  auto deadline = steady_clock::now() + milliseconds(100);
  while (feed_.samples.Read() < feed_.endAt.load(std::memory_order_acquire) && !feed_.lost.load() &&
         steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  if (!feed_.lost.load()) std::this_thread::sleep_for(milliseconds(serverBufferMs_));
}

std::string LiveAudio::Trouble() const {
  char line[200];
  if (time_.LostAtNs() >= 0) {
    std::snprintf(line, sizeof line,
                  "the sound device stopped playing at %.1f s; the run went on without sound",
                  static_cast<double>(time_.LostAtNs()) / 1e9);
    return line;
  }
  uint64_t gaps = feed_.gaps.load();
  uint64_t dropped = sink_.Dropped();
  if (gaps == 0 && dropped == 0) return {};
  // Who was late tells the operator where to look: this host, or the sound server.
  std::snprintf(line, sizeof line,
                "the sound had %llu gap(s), %.1f ms of silence in all, and %llu byte(s) lost "
                "(%llu of the gaps with emesig's samples late, the rest the server's own)",
                static_cast<unsigned long long>(gaps), static_cast<double>(feed_.gapNs.load()) / 1e6,
                static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(feed_.lateGaps.load()));
  return line;
}

}  // namespace emesig
