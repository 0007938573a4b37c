#pragma once
// A device on the PC's I/O bus. It never reaches a neighbour except through the bus.
#include <cstdint>
#include <limits>

namespace emesig {

inline constexpr int64_t kNeverNs = std::numeric_limits<int64_t>::max();

class Device {
 public:
  virtual ~Device() = default;
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
  // Runs the device on to bus time nowNs (nanoseconds since power-on).
  virtual void Advance(int64_t nowNs) { (void)nowNs; }
  // The earliest bus time at which a port read could show something new.
  virtual int64_t NextEventNs() const { return kNeverNs; }
};

}  // namespace emesig
