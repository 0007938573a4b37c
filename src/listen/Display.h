#pragma once

#include <string>

#include "listen/LiveDecoder.h"

namespace emesig::listen {

// Where a live run shows what it decodes: event lines off a terminal, the live view on one.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Event(const LiveEvent& event) = 0;
  // Called at least once a second with the decoder as it stands.
  virtual void Refresh(const LiveDecoder& decoder) = 0;
  // False once the output cannot be written (a closed pipe).
  virtual bool Healthy() const { return true; }
};

}  // namespace emesig::listen
