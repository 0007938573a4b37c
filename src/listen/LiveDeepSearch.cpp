#include "listen/LiveDeepSearch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <utility>

#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/deep/DeepSearchWorkers.h"

namespace emesig::listen {

namespace {

// Baseband reserved beyond the limit's: the filters' tails drained at the end, a
// few hundred samples, with room to spare.
constexpr double kTailSeconds = 2;
// Each search is of all heard so far: the next starts once that has doubled, so
// the searches of a run add up to about twice the last one's cost (once a minute,
// an hour's would add up to some twenty times it).
constexpr int64_t kGrowth = 2;
constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

LiveDeepSearch::LiveDeepSearch(const LiveDeepSettings& settings, double rate)
    : settings_(settings),
      rate_(rate),
      front_(rate, settings.search.centreHz - dsp::kSearchCentreHz),
      limitFrames_(static_cast<int64_t>(std::llround(settings.limitSeconds * rate))),
      everyFrames_(std::max<int64_t>(std::llround(settings.everySeconds * rate), 1)),
      nextMark_(everyFrames_) {
  // The search plans its FFTs in its thread while the live decoder plans its own.
  dsp::ShareFftPlanner();
  baseband_.reserve(
      static_cast<size_t>(std::ceil((settings.limitSeconds + kTailSeconds) * dsp::kBasebandRate)));
  worker_ = std::thread([this] { Work(); });
}

LiveDeepSearch::~LiveDeepSearch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cancel_ = true;
  wake_.notify_all();
  worker_.join();
}

void LiveDeepSearch::Work() {
  // A live capture and its decoder come first; a replay waits for each search anyway.
  if (!settings_.virtualTime) {
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, now + settings_.niceIncrement);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || job_.has_value(); });
    if (quit_) return;
    const Job job = *job_;
    job_.reset();
    running_ = true;
    lock.unlock();
    std::optional<dsp::DeepSearchResult> result;
    std::exception_ptr failure;
    try {
      dsp::Progress progress(false);
      progress.CancelWhen(&cancel_);
      result = dsp::DeepSearch(Snapshot(job), settings_.search, progress);
    } catch (const dsp::Cancelled&) {
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    running_ = false;
    ended_ = std::move(result);
    failure_ = failure;
    idle_.notify_all();
  }
}

void LiveDeepSearch::Push(std::span<const float> samples, std::vector<DeepReport>& reports) {
  // Split at the marks, so each search is of exactly the minutes it says.
  while (!samples.empty()) {
    size_t take = samples.size();
    if (!Capped())
      take = std::min<size_t>(take, static_cast<size_t>(std::max<int64_t>(nextMark_ - frames_, 1)));
    std::span<const float> part = samples.first(take);
    samples = samples.subspan(take);
    Keep(part);
    frames_ += static_cast<int64_t>(take);
    if (frames_ >= nextMark_) {
      due_ = true;
      nextMark_ = std::max(nextMark_ + everyFrames_, kGrowth * frames_);
    }
    if (Capped()) due_ = due_ || startedMade_ < baseband_.size();
    Collect(reports, false);
    StartDue();
    if (settings_.virtualTime && startedMade_ != latestMade_) {
      WaitIdle(settings_.interrupted);
      Collect(reports, false);
    }
  }
}

void LiveDeepSearch::StartDue() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!due_ || running_ || job_ || ended_ || startedMade_ >= baseband_.size()) return;
  due_ = false;
  job_ = Job{baseband_.size(), keptFrames_};
  startedFrames_ = keptFrames_;
  startedMade_ = baseband_.size();
  wake_.notify_all();
}

void LiveDeepSearch::Keep(std::span<const float> samples) {
  const int64_t room = limitFrames_ - keptFrames_;
  if (room <= 0 || finished_) return;
  samples = samples.first(std::min(samples.size(), static_cast<size_t>(room)));
  front_.Push(samples);
  keptFrames_ += static_cast<int64_t>(samples.size());
  const bool capped = Capped();
  std::vector<dsp::Complex> made;
  front_.Take(made);
  if (capped) {
    // Nothing more is kept: the baseband is completed as a file of it would be.
    std::vector<dsp::Complex> tail = front_.Finish();
    made.insert(made.end(), tail.begin(), tail.end());
    finished_ = true;
  }
  Append(made);
}

void LiveDeepSearch::Append(const std::vector<dsp::Complex>& made) {
  // Past what was reserved the baseband would move under a search reading it; it
  // cannot be (the limit's own length is reserved), but would cost only a wait.
  if (baseband_.size() + made.size() > baseband_.capacity()) WaitIdle([] { return false; });
  baseband_.insert(baseband_.end(), made.begin(), made.end());
}

dsp::DeepBaseband LiveDeepSearch::Snapshot(const Job& job) const {
  dsp::DeepBaseband snapshot;
  snapshot.name = "the audio heard";
  snapshot.inputRate = rate_;
  snapshot.seconds = static_cast<double>(job.frames) / rate_;
  snapshot.samples.assign(baseband_.data(), baseband_.data() + job.made);
  return snapshot;
}

void LiveDeepSearch::Collect(std::vector<DeepReport>& reports, bool whole) {
  std::optional<dsp::DeepSearchResult> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (!ended_) return;
    result = std::exchange(ended_, std::nullopt);
  }
  DeepReport report;
  report.heardSeconds = static_cast<double>(frames_) / rate_;
  report.result = std::move(*result);
  report.whole = whole;
  report.capped = startedFrames_ >= limitFrames_;
  latest_ = report;
  latestMade_ = startedMade_;
  reports.push_back(std::move(report));
}

bool LiveDeepSearch::WaitIdle(const std::function<bool()>& interrupted) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_ || job_) {
    if (interrupted()) {
      cancel_ = true;
      idle_.wait(lock, [this] { return !running_ && !job_; });
      ended_.reset();
      return false;
    }
    idle_.wait_for(lock, kPoll);
  }
  return true;
}

bool LiveDeepSearch::Finish(std::vector<DeepReport>& reports, const std::function<bool()>& interrupted) {
  if (!WaitIdle(interrupted)) return false;
  Collect(reports, false);
  if (!finished_) {
    Append(front_.Finish());
    finished_ = true;
  }
  if (keptFrames_ == 0) {  // nothing was heard: nothing to search
    DeepReport report;
    report.whole = true;
    latest_ = report;
    reports.push_back(std::move(report));
    return true;
  }
  if (latest_ && latestMade_ == baseband_.size()) {
    // The last search was of all there is, filters drained: it is the whole one.
    DeepReport report = *latest_;
    report.heardSeconds = static_cast<double>(frames_) / rate_;
    report.whole = true;
    latest_ = report;
    reports.push_back(std::move(report));
    return true;
  }
  due_ = true;
  StartDue();
  if (!WaitIdle(interrupted)) return false;
  Collect(reports, true);
  return true;
}

}  // namespace emesig::listen
