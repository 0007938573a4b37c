#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/AudioOutput.h"
#include "platform/host/CardPlayout.h"
#include "platform/host/DeviceTime.h"
#include "platform/host/LiveCardSink.h"

namespace emesig {
namespace {

constexpr double kCardRate = 1e9 / 65'000;
// One request of the server, in the card's samples (the stream plays at the card's rate).
const size_t kFrames = static_cast<size_t>(kCardRate) * AudioOutputConfig{}.requestMs / 1000;

// The card's bytes: a ramp that tells each sample from its neighbours, 128 left out (the
// card's silence).
uint8_t CardByte(uint64_t index) { return static_cast<uint8_t>(129 + index % 127); }
float Heard(uint64_t index) { return (static_cast<float>(CardByte(index)) - 128.0f) / 128.0f; }

// The program thread and the audio thread in turn: the card keeps the ring the lead
// ahead of what the device has taken, as bus time led by the device would.
struct LivePath {
  LivePath() { sink.Start(kCardRate); }
  void Refill() {
    while (written < feed.samples.Read() + static_cast<uint64_t>(kCardRate * DeviceTime::kLeadNs / 1e9)) {
      std::vector<uint8_t> bytes(16);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = CardByte(written + i);
      sink.Play(bytes);
      written += bytes.size();
    }
  }
  // Requests of the server, each of frames; the ring refilled before each, or not.
  std::vector<float> Play(int requests, bool feedIt = true, size_t frames = kFrames) {
    std::vector<float> heard;
    std::vector<float> block(frames);
    for (int k = 0; k < requests; ++k) {
      if (feedIt) Refill();
      Count(playout.Take(block.data(), frames));
      heard.insert(heard.end(), block.begin(), block.end());
    }
    return heard;
  }
  void Count(const CardPlayout::Taken& taken) {
    gaps += taken.gapBegan;
    missing += taken.missing;
  }

  LiveFeed feed;
  LiveCardSink sink{feed};
  CardPlayout playout{feed};
  uint64_t written = 0;
  uint64_t gaps = 0, missing = 0;
};

// Every sample heard from first on is the card's, in order: none lost, none repeated.
void ExpectCardsFrom(const std::vector<float>& heard, size_t from, uint64_t firstIndex, size_t count) {
  ASSERT_LE(from + count, heard.size());
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(heard[from + i], Heard(firstIndex + i)) << "sample " << from + i;
  }
}

TEST(CardPlayout, SilenceUntilTheCardPlaysThenEverySampleInOrderWithoutGaps) {
  LivePath path;
  std::vector<float> before = path.Play(5, false);
  EXPECT_EQ(before, std::vector<float>(before.size(), 0.0f));  // a stream kept going, no gap
  std::vector<float> heard = path.Play(150);                   // 3 s
  ExpectCardsFrom(heard, 0, 0, heard.size());
  EXPECT_EQ(path.gaps, 0u);
  EXPECT_EQ(path.missing, 0u);
  // What the device took is what bus time follows: exactly the samples heard.
  EXPECT_EQ(path.feed.samples.Read(), heard.size());
}

TEST(CardPlayout, PlaysOutWhatTheCardQueuedBeforeItStoppedThenFallsSilent) {
  LivePath path;
  path.Play(50);
  uint64_t read = path.feed.samples.Read();
  uint64_t queued = path.written - read;
  ASSERT_GT(queued, 50u);
  path.sink.Stop();
  std::vector<float> after = path.Play(10, false);
  // All of the queue is heard, then silence, and no gap is counted for the end.
  ExpectCardsFrom(after, 0, read, queued);
  EXPECT_EQ(std::vector<float>(after.begin() + static_cast<long>(queued), after.end()),
            std::vector<float>(after.size() - queued, 0.0f));
  EXPECT_EQ(path.feed.samples.Read(), path.written);
  EXPECT_EQ(path.gaps, 0u);
  EXPECT_EQ(path.missing, 0u);
}

TEST(CardPlayout, CountsAGapWhenTheRingRunsDryWhileTheCardPlays) {
  LivePath path;
  path.Play(50);
  // The program thread falls behind for 200 ms: the ring runs dry within a few requests.
  uint64_t queued = path.written - path.feed.samples.Read();
  int requests = static_cast<int>(200 / AudioOutputConfig{}.requestMs);
  path.Play(requests, false);
  EXPECT_EQ(path.gaps, 1u);
  EXPECT_EQ(path.missing, requests * kFrames - queued);
  uint64_t missing = path.missing;
  path.Play(50);
  EXPECT_EQ(path.gaps, 1u);  // fed again: no new gap
  EXPECT_EQ(path.missing, missing);
  // Stopped and started again: an empty ring before the first byte is no gap either.
  path.sink.Stop();
  path.Play(10, false);
  path.sink.Start(kCardRate);
  path.Play(5);
  EXPECT_EQ(path.gaps, 1u);
}

TEST(CardPlayout, MakesWhatTheRingHoldsAndTheRestOnceRefilledWithoutSilence) {
  // Requests of twice the usual size, more than the ring's lead: the server asks so after
  // a stall of its own. Padding the rest at once would be heard as silence every time.
  LivePath path;
  path.Play(50);
  uint64_t first = path.feed.samples.Read();
  std::vector<float> heard;
  std::vector<float> block(2 * kFrames);
  int parts = 0;
  for (int k = 0; k < 100; ++k) {
    for (size_t made = 0; made < block.size(); ++parts) {
      path.Refill();
      CardPlayout::Taken taken = path.playout.Take(block.data() + made, block.size() - made, false);
      ASSERT_GT(taken.frames, 0u);
      made += taken.frames;
      path.Count(taken);
    }
    heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_GT(parts, 150);  // most requests took two parts
  EXPECT_EQ(path.gaps, 0u);
  EXPECT_EQ(path.missing, 0u);
  ExpectCardsFrom(heard, 0, first, heard.size());

  // A ring left dry makes nothing and counts no gap: the rest is the program thread's.
  path.Play(5, false);
  EXPECT_EQ(path.playout.Take(block.data(), kFrames, false).frames, 0u);
  EXPECT_EQ(path.gaps, 1u);  // the five padded requests
}

}  // namespace
}  // namespace emesig
