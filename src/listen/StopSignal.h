#pragma once

namespace emesig::listen {

// Ctrl+C, SIGTERM and SIGHUP end a live run at the next block: the handler only
// notes the signal, and the run ends in order (terminal restored, recording closed).
class StopSignal {
 public:
  static void Install();
  static int Pending();  // the signal's number, or 0
};

}  // namespace emesig::listen
