#pragma once
// A device on the PC's I/O bus. It never reaches a neighbour except through the bus.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace emesig {

// Bus time at which nothing is ever due.
inline constexpr int64_t kNeverNs = std::numeric_limits<int64_t>::max();

// Anything whose state changes with bus time: the bus runs every source on to the
// present once the earliest of their next events is due, and no sooner.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Runs the source on to bus time nowNs (nanoseconds since power-on).
  virtual void Advance(int64_t nowNs) { (void)nowNs; }
  // The earliest bus time at which the program could see something new. The bus asks
  // again after every port write and Advance; between them the answer must not change.
  virtual int64_t NextEventNs() const { return kNeverNs; }
};

class Device : public EventSource {
 public:
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
};

// A bus master that moves bytes from memory to a device that asks for them.
class DmaController {
 public:
  virtual ~DmaController() = default;
  // Fills out from channel's memory as far as the channel lets it; returns how many bytes moved.
  virtual size_t ReadForDevice(int channel, std::span<uint8_t> out) = 0;
};

}  // namespace emesig
