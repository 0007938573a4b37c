#pragma once
// Ctrl+C, Ctrl+\, SIGTERM and SIGHUP, turned into a flag that the virtual PC checks; and,
// for a run that must tidy up before it is stopped, Ctrl+Z (SIGTSTP) as a request.

namespace emesig {

class HostSignals {
 public:
  // Installs the handlers for as long as this object lives. With catchStop, SIGTSTP
  // only asks for a stop (TakeStopRequest); the run stops itself once it is ready.
  explicit HostSignals(bool catchStop = false);
  ~HostSignals();
  HostSignals(const HostSignals&) = delete;
  HostSignals& operator=(const HostSignals&) = delete;

  // The signal that arrived first, or 0.
  static int Pending();
  // True once for each Ctrl+Z caught since the last call.
  static bool TakeStopRequest();
  // Stops the process as Ctrl+Z would have; returns once it is continued.
  static void StopNow();
  // For tests: behave as though signal had arrived.
  static void Raise(int signal);
  static void Clear();

 private:
  bool catchStop_;
};

}  // namespace emesig
