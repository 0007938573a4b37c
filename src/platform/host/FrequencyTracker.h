#pragma once
// Keeps one of the rig's dials on a frequency that moves with time (the Moon's
// Doppler): once a period it asks what the dial should read now, in whole Hz,
// and sets it through rigctld when that changed, reading it back. Each setting,
// and each trouble, is told as one line with its UTC time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/RigFrequencyLink.h"

namespace emesig {

class FrequencyTracker {
 public:
  using Clock = std::chrono::system_clock;
  using Target = std::function<double(Clock::time_point)>;  // Hz the dial should read then
  using Tell = std::function<void(const std::string&)>;

  // Station programs set the rig about once a second: the Doppler moves by well
  // under a hertz in that time below 10 GHz.
  static constexpr std::chrono::milliseconds kDefaultPeriod{1000};

  FrequencyTracker(RigFrequencyLink& rig, RigDial dial, Target target, Tell tell,
                   std::chrono::milliseconds period = kDefaultPeriod);
  ~FrequencyTracker() { Stop(); }
  FrequencyTracker(const FrequencyTracker&) = delete;
  FrequencyTracker& operator=(const FrequencyTracker&) = delete;

  // Once a period from now on, in a thread of its own, until Stop.
  void Start();
  void Stop();
  // One step at `now`, as the thread takes it: sets the dial when its whole-Hz
  // value changed, and tells the setting. "" or the trouble (which the thread tells).
  std::string Step(Clock::time_point now);

 private:
  void Loop();

  RigFrequencyLink& rig_;
  RigDial dial_;
  Target target_;
  Tell tell_;
  std::chrono::milliseconds period_;
  int64_t lastSetHz_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace emesig
