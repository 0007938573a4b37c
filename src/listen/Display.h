#pragma once

#include <string>

#include "listen/LiveDecoder.h"
#include "listen/LiveDeepSearch.h"

namespace emesig::listen {

// Where a live run shows what it decodes: event lines off a terminal, the live view on one.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Event(const LiveEvent& event) = 0;
  // A deep search's result, as it ends.
  virtual void Deep(const DeepReport& report) = 0;
  // What the deep search is doing when it is not a result (the final search running).
  virtual void Note(const std::string&) {}
  // Called at least once a second with the decoder as it stands.
  virtual void Refresh(const LiveDecoder& decoder) = 0;
  // False once the output cannot be written (a closed pipe).
  virtual bool Healthy() const { return true; }
};

}  // namespace emesig::listen
