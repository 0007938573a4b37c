#pragma once
// Ctrl+C, SIGTERM and SIGHUP, turned into a flag that the virtual PC checks.

namespace emesig {

class HostSignals {
 public:
  // Installs the handlers for as long as this object lives.
  HostSignals();
  ~HostSignals();
  HostSignals(const HostSignals&) = delete;
  HostSignals& operator=(const HostSignals&) = delete;

  // The signal that arrived first, or 0.
  static int Pending();
  // For tests: behave as though signal had arrived.
  static void Raise(int signal);
  static void Clear();
};

}  // namespace emesig
