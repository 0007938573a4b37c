#pragma once
// The keeper's side of PTT: one loop over the run's socket and the daemon's connection.
#include "platform/host/PttConfig.h"

namespace emesig {

// Answers the run on fd (a SOCK_SEQPACKET socket) until the run has gone and PTT is
// released, then exits the process.
[[noreturn]] void RunPttKeeper(int fd, const PttConfig& config);

}  // namespace emesig
