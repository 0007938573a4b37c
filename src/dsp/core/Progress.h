#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <string>

namespace emesig::dsp {

// What Update throws once the work it follows is to stop.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

// A one-line progress bar on standard error, drawn only when enabled (the caller
// enables it on a terminal): percent, what is being done, the time taken and an
// estimate of the time left. With longerThanSeconds, work that looks to end sooner
// than that in all draws nothing: a bar that flashes up and vanishes says nothing.
class Progress {
 public:
  explicit Progress(bool enabled, double longerThanSeconds = 0);
  ~Progress() { Done(); }
  // Work that runs for minutes in another thread can be stopped: once *flag is
  // set, the next Update throws Cancelled.
  void CancelWhen(const std::atomic<bool>* flag) { cancel_ = flag; }
  void Update(double fraction, const std::string& what);
  void Done();
  // "0:12, about 0:30 left" for a fraction done after elapsed seconds.
  static std::string Timing(double fraction, double elapsed);

 private:
  bool LooksLong(double fraction, double elapsed) const;

  bool enabled_;
  double longerThanSeconds_;
  const std::atomic<bool>* cancel_ = nullptr;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  int lastPercent_ = -1, lastSecond_ = -1;
  std::string lastWhat_;
};

}  // namespace emesig::dsp
