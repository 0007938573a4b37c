#pragma once

#include <string>

namespace emesig::dsp {

// A one-line progress bar on standard error, drawn only when it is a terminal.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { Done(); }
  void Update(double fraction, const std::string& what);
  void Done();

 private:
  bool enabled_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::string lastWhat_;
};

}  // namespace emesig::dsp
