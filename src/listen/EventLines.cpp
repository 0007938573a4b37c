#include "listen/EventLines.h"

#include "listen/EventLine.h"

namespace emesig::listen {

void EventLines::Event(const LiveEvent& event) {
  std::string line = FormatEvent(event, UtcNow()) + "\n";
  if (std::fputs(line.c_str(), out_) < 0 || std::fflush(out_) != 0) healthy_ = false;
}

}  // namespace emesig::listen
