#pragma once
// The ISA bus: routes each port access to the device that owns the port.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/Device.h"
#include "platform/pc/TimeBase.h"

namespace emesig {

class Bus {
 public:
  explicit Bus(TimeBase& time) : time_(time) {}

  // Gives ports first..last to device; later maps win over earlier ones.
  void Map(uint16_t first, uint16_t last, Device& device);
  // Puts a source of events that owns no port (the keyboard) on the bus clock.
  void Attach(EventSource& source);
  // Ports that no device owns read 0xFF, as an empty ISA bus does.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // The controller that serves the devices' DMA requests.
  void AttachDma(DmaController& dma) { dma_ = &dma; }
  // A device asks for bytes on channel; with no controller nothing moves.
  size_t DmaRead(int channel, std::span<uint8_t> out) {
    return dma_ != nullptr ? dma_->ReadForDevice(channel, out) : 0;
  }

  // Runs every source on to the current bus time; costs nothing before the next event.
  void AdvanceDevices();
  // The one horizon: the earliest next event of every device and source on the bus.
  int64_t NextEventNs() const { return nextEventNs_; }
  // Asks the sources for their next event again, after a change from outside the bus.
  void Reschedule();
  uint64_t AccessCount() const { return accesses_; }
  TimeBase& Time() const { return time_; }

 private:
  struct Range {
    uint16_t first, last;
    Device* device;
  };
  Device* Owner(uint16_t port) const;

  TimeBase& time_;
  std::vector<Range> ranges_;
  std::vector<EventSource*> sources_;
  DmaController* dma_ = nullptr;
  uint64_t accesses_ = 0;
  int64_t nextEventNs_ = kNeverNs;
};

}  // namespace emesig
