#pragma once
// Real-time slots for the live sound path: the audio thread above the program thread
// that feeds it, both above every ordinary thread of the host.
#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace emesig {

inline constexpr int kAudioThreadPriority = 5;
inline constexpr int kProgramThreadPriority = kAudioThreadPriority - 1;

// Asks a round-robin real-time slot for the calling thread. A host may refuse (no
// privilege, no rtprio limit); the thread then runs as it was.
inline bool AskRealTime(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

// The core the live path's real-time threads keep to, once the program thread has chosen
// it (-1 before). The audio thread wakes the program thread at every request of the
// server: on the same core that wake stays local, and the two threads cost an eighth to
// a third less CPU than when the scheduler places them apart (measured on a busy host:
// 4.7 against 5.3 ms of CPU per audio second side by side for 60 s, 4.1 against 6.2 over
// 15 s). Only a real-time thread keeps to it: an ordinary one on a busy host must stay
// free to move to an idle core.
class SharedCore {
 public:
  // The program thread, before the audio thread first runs: the core it is on now.
  void Choose() { core_.store(sched_getcpu(), std::memory_order_release); }
  // Either thread, once it runs at real-time priority.
  void KeepTo() const {
    int core = core_.load(std::memory_order_acquire);
    if (core < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  }

 private:
  std::atomic<int> core_{-1};
};

}  // namespace emesig
