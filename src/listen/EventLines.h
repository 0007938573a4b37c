#pragma once

#include <cstdio>

#include "listen/Display.h"

namespace emesig::listen {

// Off a terminal: one line per event, flushed at once, for another program to read.
class EventLines : public Display {
 public:
  explicit EventLines(std::FILE* out) : out_(out) {}
  void Event(const LiveEvent& event) override;
  void Deep(const DeepReport& report) override;
  void Refresh(const LiveDecoder&) override {}
  bool Healthy() const override { return healthy_; }

 private:
  std::FILE* out_;
  bool healthy_ = true;
};

}  // namespace emesig::listen
