#pragma once
// Real-time slots for the live sound path: the audio thread above the program thread
// that feeds it, both above every ordinary thread of the host.
#include <pthread.h>
#include <sched.h>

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

}  // namespace emesig
