#pragma once
// A device on the PC's I/O bus. It never reaches a neighbour except through the bus.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace emesig {

inline constexpr int64_t kNeverNs = std::numeric_limits<int64_t>::max();

class Device {
 public:
  virtual ~Device() = default;
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
  // Runs the device on to bus time nowNs (nanoseconds since power-on).
  virtual void Advance(int64_t nowNs) { (void)nowNs; }
  // The earliest bus time at which a port read could show something new. The bus
  // asks again after every Write and Advance; between them the answer must not change.
  virtual int64_t NextEventNs() const { return kNeverNs; }
};

// A bus master that moves bytes from memory to a device that asks for them.
class DmaController {
 public:
  virtual ~DmaController() = default;
  // Fills out from channel's memory as far as the channel lets it; returns how many bytes moved.
  virtual size_t ReadForDevice(int channel, std::span<uint8_t> out) = 0;
};

}  // namespace emesig
