#pragma once
// A port bus for tests: records every access in order and answers reads from a table.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "hardware/PortBus.h"
#include "state/State.h"

namespace emesig::test {

struct PortAccess {
  bool write = false;
  uint16_t port = 0;
  uint8_t value = 0;
  bool operator==(const PortAccess&) const = default;
};

inline PortAccess Read(uint16_t port, uint8_t value) { return {false, port, value}; }
inline PortAccess Wrote(uint16_t port, uint8_t value) { return {true, port, value}; }

class ScriptedBus final : public PortBus {
 public:
  // Reads of port give these values in turn, then the port's default.
  void QueueReads(uint16_t port, std::vector<uint8_t> values);
  void SetDefault(uint16_t port, uint8_t value) { defaults_[port] = value; }
  // Computes a port's reads; takes precedence over queued values and defaults.
  void SetReader(uint16_t port, std::function<uint8_t()> reader) { readers_[port] = std::move(reader); }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  const std::vector<PortAccess>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  std::vector<PortAccess> AccessesTo(uint16_t port) const;
  std::vector<uint8_t> WritesTo(uint16_t port) const;
  int ReadCount(uint16_t port) const;

  // SampleBuffer's bytes, placed at kStorageAddress.
  static constexpr FarPointer kStorageAddress{0x1608, 0x0};
  uint8_t storage[SampleBufferSize] = {};

 private:
  std::map<uint16_t, std::deque<uint8_t>> queued_;
  std::map<uint16_t, uint8_t> defaults_;
  std::map<uint16_t, std::function<uint8_t()>> readers_;
  std::vector<PortAccess> log_;
};

}  // namespace emesig::test
