/*
 * A signal handler that only stores the signal's number in one process-wide atomic, and a reader
 * that polls it; a later signal overwrites an earlier one.
 */
#include "listen/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace emesig::listen {

namespace {

std::atomic<int>& Caught() {
  static std::atomic<int> caught{0};
  return caught;
}

void Note(int signal) { Caught().store(signal, std::memory_order_relaxed); }

}  // namespace

void StopSignal::Install() {
  Caught();  // made before any handler can run
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Ignored, so writing to a closed pipe returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

int StopSignal::Pending() { return Caught().load(std::memory_order_relaxed); }

}  // namespace emesig::listen
