#include "dsp/deep/DeepSearchWorkers.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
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

namespace {

// The progress line of jobs running: how many ended, and the time the rest should take.
class JobsProgress {
 public:
  JobsProgress(Progress& progress, size_t count, double first, double share, const char* what)
      : progress_(progress),
        count_(count),
        first_(first),
        share_(share),
        what_(what),
        start_(std::chrono::steady_clock::now()) {}

  void Tell(size_t done) {
    std::string line = what_;
    if (done >= kFewestForEstimate && done < count_) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      line += ", " + TimeLeft(elapsed * static_cast<double>(count_ - done) / static_cast<double>(done));
    }
    progress_.Update(first_ + share_ * static_cast<double>(done) / static_cast<double>(count_), line);
  }

 private:
  Progress& progress_;
  size_t count_;
  double first_, share_;
  const char* what_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

namespace {

// Hands jobs 0..count-1 out to the threads that work on it, each job once. The first
// job to throw stops the rest; its exception is kept for the caller.
class JobQueue {
 public:
  explicit JobQueue(size_t count) : count_(count) {}
  // Runs jobs until none is left or the queue is stopped; afterEach follows every job.
  template <typename AfterEach>
  void Work(int worker, const std::function<void(int, size_t)>& job, AfterEach afterEach) {
    for (size_t i; !stop_ && (i = next_++) < count_;) {
      try {
        job(worker, i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
      }
      afterEach();
    }
  }
  void Stop() { stop_ = true; }
  bool Stopped() const { return stop_; }
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const size_t count_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace

void RunJobs(size_t count, int threads, const std::function<void(int, size_t)>& job, Progress& progress,
             double first, double share, const char* what) {
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(count)));
  if (workers > 1) ShareFftPlanner();  // each worker plans its own FFTs
  JobQueue queue(count);
  std::atomic<size_t> done{0};
  std::mutex mutex;
  std::condition_variable ended;
  std::exception_ptr cancelled;
  auto work = [&](int worker) {
    queue.Work(worker, job, [&] {
      ++done;
      ended.notify_all();
    });
  };
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) pool.emplace_back(work, w);
  // This thread only tells the progress, and passes a cancel on to the workers.
  JobsProgress line(progress, count, first, share, what);
  std::unique_lock<std::mutex> lock(mutex);
  while (done < count && !queue.Stopped()) {
    ended.wait_for(lock, kProgressPoll);
    lock.unlock();
    try {
      line.Tell(done);
    } catch (...) {
      cancelled = std::current_exception();
      queue.Stop();
    }
    lock.lock();
  }
  lock.unlock();
  for (std::thread& t : pool) t.join();
  queue.RethrowFailure();
  if (cancelled) std::rethrow_exception(cancelled);
}

void ForEachJob(size_t count, int threads, const std::function<void(int, size_t)>& job) {
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(count)));
  if (workers == 1) {
    for (size_t i = 0; i < count; ++i) job(0, i);
    return;
  }
  ShareFftPlanner();
  JobQueue queue(count);
  auto work = [&](int worker) { queue.Work(worker, job, [] {}); };
  std::vector<std::thread> pool;
  for (int w = 1; w < workers; ++w) pool.emplace_back(work, w);
  work(0);
  for (std::thread& t : pool) t.join();
  queue.RethrowFailure();
}

}  // namespace emesig::dsp
