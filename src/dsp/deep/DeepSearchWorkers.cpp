#include "dsp/deep/DeepSearchWorkers.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emesig::dsp {

namespace {

// The progress line is redrawn this often while the workers run.
constexpr auto kProgressPoll = std::chrono::milliseconds(200);
// Fewer jobs ended than this say too little of the rest's time to show it.
constexpr size_t kFewestForEstimate = 2;

std::string TimeLeft(double seconds) {
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld left", s / 60, s % 60);
  return text;
}

}  // namespace

void ShareFftPlanner() {
  static std::once_flag once;
  std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

int SearchThreads(int asked) {
  if (asked > 0) return asked;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunJobs(size_t count, int threads, const std::function<void(int, size_t)>& job, Progress& progress,
             double first, double share, const char* what) {
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(count)));
  if (workers > 1) ShareFftPlanner();  // each worker plans its own FFTs
  std::atomic<size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ended;
  std::exception_ptr failure;
  auto work = [&](int worker) {
    for (size_t i; !stop && (i = next++) < count;) {
      try {
        job(worker, i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
      ++done;
      ended.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (int w = 1; w < workers; ++w) pool.emplace_back(work, w);
  const auto start = std::chrono::steady_clock::now();
  std::exception_ptr cancelled;
  auto tell = [&] {
    const size_t d = done;
    std::string line = what;
    if (d >= kFewestForEstimate && d < count) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      line += ", " + TimeLeft(elapsed * static_cast<double>(count - d) / static_cast<double>(d));
    }
    progress.Update(first + share * static_cast<double>(d) / static_cast<double>(count), line);
  };
  if (workers == 1) {
    // One thread: the jobs run here, the line told after each.
    for (size_t i = 0; i < count && !cancelled; ++i) {
      job(0, i);
      ++done;
      try {
        tell();
      } catch (...) {
        cancelled = std::current_exception();
      }
    }
  } else {
    std::thread own(work, 0);
    std::unique_lock<std::mutex> lock(mutex);
    while (done < count && !stop) {
      ended.wait_for(lock, kProgressPoll);
      lock.unlock();
      try {
        tell();
      } catch (...) {
        cancelled = std::current_exception();
        stop = true;
      }
      lock.lock();
    }
    lock.unlock();
    own.join();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) std::rethrow_exception(cancelled);
}

}  // namespace emesig::dsp
