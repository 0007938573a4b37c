#pragma once

#include <cstddef>
#include <functional>

#include "dsp/core/Progress.h"

namespace emesig::dsp {

// FFTW's planner made safe for plans made on several threads at once (once per
// process, before a second thread plans).
void ShareFftPlanner();

// The threads a search runs on: `asked`, or every core when 0.
int SearchThreads(int asked);

// Runs job(worker, index) for every index below `count` on `threads` threads (each
// worker numbered, so it may keep its own scratch), handing out the indices in
// order. The calling thread tells `progress` how many have ended, each as
// `first + share * done / count`, with the time the rest should take; a cancel
// seen there stops the workers before it is passed on, as is a job's own failure.
void RunJobs(size_t count, int threads, const std::function<void(int, size_t)>& job, Progress& progress,
             double first, double share, const char* what);

// Runs job(worker, index) for every index below `count` on `threads` threads, the
// indices handed out in order, and returns when all have ended: for work too short
// to show progress of its own. A job's failure stops the rest and is passed on.
void ForEachJob(size_t count, int threads, const std::function<void(int, size_t)>& job);

}  // namespace emesig::dsp
