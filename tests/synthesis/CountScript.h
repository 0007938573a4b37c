#pragma once
// DMA channel 1's current count as the tone writer's tests script it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "support/ScriptedBus.h"
#include "support/TestConsole.h"

namespace emesig::test {

inline constexpr uint16_t kCountPort = 0x03;

// Answers the count port as the controller does, low byte and high byte in turn, of the
// count that countAtRead gives for each read (reads numbered from 0).
inline void ScriptCount(ScriptedBus& bus, std::function<int(int)> countAtRead) {
  auto reads = std::make_shared<int>(0);
  bus.SetReader(kCountPort, [reads, countAtRead = std::move(countAtRead)] {
    const int read = (*reads)++;
    const int count = countAtRead(read);
    return static_cast<uint8_t>(read % 2 == 0 ? count & 0xFF : count >> 8);
  });
}

inline void HoldPlayPosition(ScriptedBus& bus, int play) {
  ScriptCount(bus, [play](int) { return 8192 - play; });
}

// The play position of each poll in turn (a poll ends at its key test); the last stays.
// alsoBeforeKeyTest, when given, runs at every key test too.
inline void PlayPositionPerPoll(ScriptedBus& bus, TestConsole& console, std::vector<int> positions,
                                std::function<void(int)> alsoBeforeKeyTest = {}) {
  auto plays = std::make_shared<std::vector<int>>(std::move(positions));
  auto poll = std::make_shared<size_t>(0);
  ScriptCount(bus, [plays, poll](int) { return 8192 - (*plays)[std::min(*poll, plays->size() - 1)]; });
  console.beforeKeyTest = [poll, also = std::move(alsoBeforeKeyTest)](int test) {
    *poll = static_cast<size_t>(test);
    if (also) also(test);
  };
}

}  // namespace emesig::test
