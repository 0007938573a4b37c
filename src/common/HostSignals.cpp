#include "common/HostSignals.h"

#include <atomic>
#include <csignal>

namespace emesig {

namespace {
std::atomic<int> gPendingSignal{0};
std::atomic<bool> gStopRequested{false};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction gPrevious[kSignalCount];
struct sigaction gPreviousStop;

extern "C" void OnSignal(int signal) {
  if (signal == SIGTSTP) {
    gStopRequested.store(true);
    return;
  }
  int expected = 0;
  gPendingSignal.compare_exchange_strong(expected, signal);
}

// A read or write that a signal cuts short goes on (the flag is looked at between port
// accesses); waits that must end on a signal use poll, which no restart resumes.
struct sigaction Handler() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return action;
}
}  // namespace

HostSignals::HostSignals(bool catchStop) : catchStop_(catchStop) {
  struct sigaction action = Handler();
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
  if (catchStop_) sigaction(SIGTSTP, &action, &gPreviousStop);
}

HostSignals::~HostSignals() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  if (catchStop_) sigaction(SIGTSTP, &gPreviousStop, nullptr);
}

int HostSignals::Pending() { return gPendingSignal.load(std::memory_order_relaxed); }
bool HostSignals::TakeStopRequest() {
  return gStopRequested.load(std::memory_order_relaxed) && gStopRequested.exchange(false);
}
void HostSignals::StopNow() { raise(SIGSTOP); }
void HostSignals::Raise(int signal) { OnSignal(signal); }
void HostSignals::Clear() {
  gPendingSignal.store(0);
  gStopRequested.store(false);
}
void HostSignals::IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace emesig
