#pragma once
// The one signal catcher of both programs: Ctrl+C, Ctrl+\, SIGTERM and SIGHUP turned into
// a flag that the run checks between its steps, so it ends in order (terminal restored,
// recording closed, PTT released); and, for a run that must tidy up before it is stopped,
// Ctrl+Z (SIGTSTP) as a request.

namespace emesig {

class HostSignals {
 public:
  // Installs the handlers for as long as this object lives (one at a time). With
  // catchStop, SIGTSTP only asks for a stop (TakeStopRequest); the run stops itself once
  // it is ready.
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
  // From now on, for the rest of the process: a reader of standard output that went away
  // is a failed write the run reports with its exit code, not a signal that ends it
  // without a word (the closing lines after the handlers are gone included).
  static void IgnoreBrokenPipe();

 private:
  bool catchStop_;
};

}  // namespace emesig
