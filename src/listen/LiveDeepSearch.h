#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "dsp/deep/DeepSearch.h"
#include "dsp/deep/DeepSearchFront.h"

namespace emesig::listen {

struct LiveDeepSettings {
  dsp::DeepSearchSettings search;
  // The first search of all heard so far starts after this much audio; each later
  // one once the audio heard has doubled since the last mark (and at least this
  // much later): at 1, 2, 4, 8, 16, 32 minutes.
  double everySeconds = 60;
  // Audio kept for the search, from the start: 30 minutes are 55 MB of baseband
  // (whatever the input's rate), and a search of them needs about 250 MB more and
  // minutes of CPU.
  double limitSeconds = 1800;
  // Replay: each search is waited for where it starts, so the lines are those of a
  // host infinitely fast and never depend on this one's speed or load.
  bool virtualTime = false;
  int niceIncrement = 10;  // live: the search runs this much nicer than the capture
  // A replay's wait for a search ends when this says so (a signal), the search cancelled.
  std::function<bool()> interrupted = [] { return false; };
};

struct DeepReport {
  double heardSeconds = 0;       // audio heard when it was told
  dsp::DeepSearchResult result;  // its `seconds` are the audio searched
  bool whole = false;            // the search over all the run kept, at its end
  bool capped = false;           // the audio searched ends at the limit, not at what was heard
};

// The deep search beside a live decode: at 1, 2, 4, 8... minutes of audio a worker
// thread at a lower priority searches everything heard so far, on a snapshot of it,
// so the capture and the decoder never wait for it (and a run's searches cost, over
// all its minutes, about twice its last). The audio is made into the search's
// baseband once, as it is heard: no search reads it again. Each result is a search of its own over
// its own minutes, with its own false-alarm probability. A search still running when
// the next minute comes is not restarted; the next starts when it ends.
class LiveDeepSearch {
 public:
  LiveDeepSearch(const LiveDeepSettings& settings, double rate);
  ~LiveDeepSearch();  // a search still running is cancelled and the worker joined
  LiveDeepSearch(const LiveDeepSearch&) = delete;
  LiveDeepSearch& operator=(const LiveDeepSearch&) = delete;

  // Keeps the samples (up to the limit), starts the searches due and appends the
  // reports of those that ended.
  void Push(std::span<const float> samples, std::vector<DeepReport>& reports);
  // At the input's end: waits for the search running, then tells the search of all
  // that was kept. False when interrupted first: the search is cancelled, no whole.
  bool Finish(std::vector<DeepReport>& reports, const std::function<bool()>& interrupted);

  const std::optional<DeepReport>& Latest() const { return latest_; }
  // True once the limit is reached: what is heard after it is decoded, not searched.
  bool Capped() const { return keptFrames_ >= limitFrames_; }
  double LimitSeconds() const { return static_cast<double>(limitFrames_) / rate_; }

 private:
  // A search handed over, not yet taken: the baseband samples it reads, the audio
  // they were made of.
  struct Job {
    size_t made = 0;
    int64_t frames = 0;
  };

  void Work();
  void StartDue();
  void Collect(std::vector<DeepReport>& reports, bool whole);
  // False when interrupted (the search then cancelled and ended).
  bool WaitIdle(const std::function<bool()>& interrupted);
  void Keep(std::span<const float> samples);
  void Append(const std::vector<dsp::Complex>& made);
  // A job's baseband, copied by the worker (the capture goes on adding past it).
  dsp::DeepBaseband Snapshot(const Job& job) const;

  LiveDeepSettings settings_;
  double rate_;
  dsp::DeepSearchFront front_;
  // The baseband made so far: reserved whole at the start, so it never moves and a
  // search reads the part made before it started while the capture adds to it.
  std::vector<dsp::Complex> baseband_;
  int64_t keptFrames_ = 0;  // audio made into it
  bool finished_ = false;   // the front drained: the baseband is complete
  int64_t limitFrames_;
  int64_t everyFrames_;  // the first search is due when this much has been heard
  int64_t frames_ = 0;   // heard, kept or not
  int64_t nextMark_;
  bool due_ = false;
  int64_t startedFrames_ = -1;  // audio the last search started was given
  size_t startedMade_ = 0;      // ... its baseband samples
  size_t latestMade_ = 0;       // ... and those of the one latest_ tells
  std::optional<DeepReport> latest_;

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<Job> job_;
  bool running_ = false;                        // a job taken and searched
  std::optional<dsp::DeepSearchResult> ended_;  // its result, not yet collected
  std::exception_ptr failure_;
  bool quit_ = false;
  std::atomic<bool> cancel_{false};
  std::thread worker_;  // last: it starts once all it uses is there
};

}  // namespace emesig::listen
