#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "dsp/deep/DeepSearchWorkers.h"

namespace emesig::dsp {
namespace {

// Every index runs once, on a worker numbered below the threads asked for (more
// threads than jobs, none, one); a job's failure reaches the caller (on one thread
// before any later job starts).
TEST(DeepSearchWorkers, ForEachJobRunsEveryIndexOnceAndPassesAFailureOn) {
  struct Case {
    size_t count;
    int threads;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 1}, Case{7, 1}, Case{100, 3}, Case{3, 8}}) {
    SCOPED_TRACE(testing::Message() << c.count << " jobs on " << c.threads);
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<bool> workerInRange{true};
    ForEachJob(c.count, c.threads, [&](int worker, size_t i) {
      if (worker < 0 || worker >= c.threads) workerInRange = false;
      ++runs[i];
    });
    EXPECT_TRUE(workerInRange);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << i;
  }
  for (int threads : {1, 4}) {
    std::atomic<size_t> ran{0};
    EXPECT_THROW(ForEachJob(1000, threads,
                            [&](int, size_t i) {
                              ++ran;
                              if (i == 5) throw std::runtime_error("job failed");
                            }),
                 std::runtime_error);
    if (threads == 1) {
      EXPECT_EQ(ran, 6u);
    }
  }
}

}  // namespace
}  // namespace emesig::dsp
