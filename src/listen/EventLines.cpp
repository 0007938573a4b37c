/*
 * Writes each live event and deep result as one line to a stdio stream, flushing after every line,
 * and reports itself unhealthy once any write or flush fails.
 */
#include "listen/EventLines.h"

#include "listen/EventLine.h"

namespace emesig::listen {

namespace {

bool WriteLine(std::FILE* out, const std::string& line) {
  return std::fputs((line + "\n").c_str(), out) >= 0 && std::fflush(out) == 0;
}

}  // namespace

void EventLines::Event(const LiveEvent& event) {
  if (!WriteLine(out_, FormatEvent(event, UtcNow()))) healthy_ = false;
}

void EventLines::Deep(const DeepReport& report) {
  if (!WriteLine(out_, FormatDeep(report, UtcNow()))) healthy_ = false;
}

}  // namespace emesig::listen
