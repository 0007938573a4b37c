/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that records the signal in an atomic, which
 * Pending() reads. The destructor puts back the actions that were in place before.
 */
#include "platform/HostSignals.h"

#include <atomic>
#include <csignal>

namespace emesig {

namespace {
std::atomic<int> gPendingSignal{0};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];

extern "C" void OnSignal(int signal) {
  int expected = 0;
  // Succeeds only while nothing is pending, so a later signal never replaces the first until
  // Clear().
  gPendingSignal.compare_exchange_strong(expected, signal);
}
}  // namespace

HostSignals::HostSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

HostSignals::~HostSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
}

int HostSignals::Pending() { return gPendingSignal.load(std::memory_order_relaxed); }
void HostSignals::Raise(int signal) { OnSignal(signal); }
void HostSignals::Clear() { gPendingSignal.store(0); }

}  // namespace emesig
