// The recording's sink on a thread of its own: what reaches it is what the card played,
// in order, with its Start and Stop in their places, however slow the sink is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/QueuedCardSink.h"
#include "platform/pc/HostStop.h"

namespace emesig {
namespace {

// Logs what it is given as text: "S15385" for a Start, "." for a Stop, bytes as they are.
// Each Play blocks, as a busy disk does, until the sink is opened, and a little after.
class LoggingSink final : public CardSink {
 public:
  void Start(double bytesPerSecond) override {
    log += "S" + std::to_string(static_cast<int>(bytesPerSecond));
  }
  void Play(std::span<const uint8_t> bytes) override {
    while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    log.append(bytes.begin(), bytes.end());
  }
  void Stop() override { log += "."; }

  std::atomic<bool> open{false};
  std::string log;
};

TEST(QueuedCardSink, EverythingArrivesInOrderHoweverSlowTheSink) {
  struct Case {
    const char* name;
    size_t queueBytes;
    bool programWaits;
  };
  const Case cases[] = {
      // The sink blocks until all was played: the card never waited for it.
      {"a roomy queue and a blocked sink", 1 << 16, false},
      // A queue smaller than what is played: the card waits for room, nothing is lost.
      {"a full queue", 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingSink target;
    target.open = c.programWaits;
    std::string want;
    uint64_t waits = 0;
    {
      QueuedCardSink queued(target, c.queueBytes);
      for (int output = 0; output < 2; ++output) {
        queued.Start(15385 + output);
        want += "S" + std::to_string(15385 + output);
        for (int block = 0; block < 10; ++block) {
          std::string bytes = "abcdefghij" + std::to_string(output * 10 + block);
          queued.Play(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
          want += bytes;
        }
        queued.Stop();
        want += ".";
      }
      target.open = true;
      queued.Finish();
      waits = queued.Waits();
    }
    EXPECT_EQ(target.log, want);
    EXPECT_EQ(waits > 0, c.programWaits);
  }
}

// A target that ends the run (a recording that can no longer be written) does so on
// the program thread, at its next Play, once; the bytes after it flow on unwritten.
TEST(QueuedCardSink, ARunEndedByTheTargetEndsOnTheProgramThread) {
  class FullDisk final : public CardSink {
   public:
    void Play(std::span<const uint8_t>) override {
      ++plays;
      throw HostStop{kExitUsage, "disk full"};
    }
    std::atomic<int> plays{0};
  } target;
  QueuedCardSink queued(target, 64);
  const std::vector<uint8_t> chip(32, 0x80);
  int thrown = 0;
  std::string message;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline && thrown == 0) {
    try {
      queued.Play(chip);
    } catch (const HostStop& stop) {
      ++thrown;
      message = stop.message;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 200; ++i) EXPECT_NO_THROW(queued.Play(chip));  // never blocks nor throws again
  queued.Stop();
  queued.Finish();
  EXPECT_EQ(thrown, 1);
  EXPECT_EQ(message, "disk full");
  EXPECT_EQ(target.plays.load(), 1);
}

}  // namespace
}  // namespace emesig
