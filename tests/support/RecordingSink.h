#pragma once
// A card sink for tests: keeps what the card announced and played, and how often it stopped.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/CardSink.h"

namespace emesig::test {

class RecordingSink final : public CardSink {
 public:
  void Start(double bytesPerSecond) override { rates.push_back(bytesPerSecond); }
  void Play(std::span<const uint8_t> bytes) override {
    if (keep) played.insert(played.end(), bytes.begin(), bytes.end());
    total += bytes.size();
    ++calls;
  }
  void Stop() override { ++stops; }

  bool keep = true;           // false: count the bytes only (hours of them)
  std::vector<double> rates;  // each Start's rate, in order
  std::vector<uint8_t> played;
  size_t total = 0;
  int calls = 0;
  int stops = 0;
};

}  // namespace emesig::test
