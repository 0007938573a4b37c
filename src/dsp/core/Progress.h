#pragma once

#include <atomic>
#include <exception>
#include <string>

namespace emesig::dsp {

// What Update throws once the work it follows is to stop.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

// A one-line progress bar on standard error, drawn only when it is a terminal.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { Done(); }
  // Work that runs for minutes in another thread can be stopped: once *flag is
  // set, the next Update throws Cancelled.
  void CancelWhen(const std::atomic<bool>* flag) { cancel_ = flag; }
  void Update(double fraction, const std::string& what);
  void Done();

 private:
  bool enabled_;
  const std::atomic<bool>* cancel_ = nullptr;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::string lastWhat_;
};

}  // namespace emesig::dsp
