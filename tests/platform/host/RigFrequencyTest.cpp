// The rig's frequencies through rigctld, against Hamlib's dummy rig: each one set
// is read back by another client of the daemon, the split transmit dial apart
// from the receive one, and the tracker follows a moving target in whole hertz.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/FrequencyTracker.h"
#include "platform/host/RigFrequencyLink.h"
#include "support/DummyRig.h"

namespace emesig {
namespace {

int64_t ReadBack(const DummyRig& rig, RigDial dial) {
  RigFrequencyLink reader(rig.Config(), dial == RigDial::kTransmit);
  int64_t hz = 0;
  EXPECT_EQ(reader.Read(dial, hz), "");
  return hz;
}

TEST(RigFrequency, SetsAndReadsBackEachDial) {
  DummyRig rig;
  RigFrequencyLink simplex(rig.Config(), false);
  EXPECT_EQ(simplex.SetAndConfirm(RigDial::kReceive, 1296001234), "");
  EXPECT_EQ(ReadBack(rig, RigDial::kReceive), 1296001234);
  RigFrequencyLink split(rig.Config(), true);
  EXPECT_EQ(split.SetAndConfirm(RigDial::kTransmit, 1296000777), "");
  EXPECT_EQ(ReadBack(rig, RigDial::kTransmit), 1296000777);
  EXPECT_EQ(ReadBack(rig, RigDial::kReceive), 1296001234);  // split leaves the receive dial alone
}

TEST(RigFrequency, TroubleIsToldAndTheLinkRecovers) {
  DummyRig rig;
  RigFrequencyLink link(rig.Config(), false);
  EXPECT_EQ(link.Set(RigDial::kReceive, 144000000), "");
  rig.Freeze();
  EXPECT_NE(link.Set(RigDial::kReceive, 144000100), "");  // no answer within the bound
  rig.Thaw();
  // The setting sent while the daemon was frozen may still land after the thaw, over
  // the next one: the read-back tells it, and a setting after that holds.
  std::string told = link.SetAndConfirm(RigDial::kReceive, 144000200);
  if (!told.empty()) told = link.SetAndConfirm(RigDial::kReceive, 144000200);
  EXPECT_EQ(told, "");
  rig.Kill();
  EXPECT_NE(link.Set(RigDial::kReceive, 144000300), "");
}

// A target moving 7.3 Hz a second, stepped every 100 ms: each step sets the
// whole-Hz value of its moment (read back by another client), only when it changed,
// and tells it with its UTC time.
TEST(RigFrequency, TrackerFollowsAMovingTargetInWholeHertz) {
  DummyRig rig;
  RigFrequencyLink link(rig.Config(), false);
  const auto start = FrequencyTracker::Clock::now();
  auto target = [start](FrequencyTracker::Clock::time_point t) {
    return 10368000000.0 + 7.3 * std::chrono::duration<double>(t - start).count();
  };
  std::vector<std::string> told;
  FrequencyTracker tracker(link, RigDial::kReceive, target,
                           [&](const std::string& line) { told.push_back(line); });
  int64_t previous = 0;
  for (int i = 0; i < 12; ++i) {
    auto now = start + std::chrono::milliseconds(100 * i);
    EXPECT_EQ(tracker.Step(now), "");
    int64_t heard = ReadBack(rig, RigDial::kReceive);
    EXPECT_EQ(heard, std::llround(target(now))) << i;
    EXPECT_GE(heard, previous);
    previous = heard;
  }
  ASSERT_FALSE(told.empty());
  EXPECT_LE(told.size(), 12u);
  EXPECT_NE(told.back().find("rig receive frequency 1036800000"), std::string::npos) << told.back();
  EXPECT_EQ(told.back()[4], '-');  // 2026-...Z first
  // The thread runs the same steps once a period, and stops when asked.
  std::mutex lines;
  int steps = 0;
  FrequencyTracker running(
      link, RigDial::kReceive,
      [&](FrequencyTracker::Clock::time_point) {
        std::lock_guard lock(lines);
        return 1296000000.0 + ++steps;
      },
      [](const std::string&) {}, std::chrono::milliseconds(50));
  running.Start();
  EXPECT_TRUE(Within(2s, [&] {
    std::lock_guard lock(lines);
    return steps >= 4;
  }));
  running.Stop();
  int64_t last = ReadBack(rig, RigDial::kReceive);
  EXPECT_GT(last, 1296000003);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ReadBack(rig, RigDial::kReceive), last);
}

}  // namespace
}  // namespace emesig
