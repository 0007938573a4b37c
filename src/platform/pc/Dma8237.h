#pragma once
// The PC's first Intel 8237 DMA controller (channels 0-3) with its page registers.
#include <array>
#include <cstdint>

#include "platform/pc/Device.h"
#include "platform/pc/Memory.h"

namespace emesig {

class Dma8237 final : public Device, public DmaController {
 public:
  static constexpr uint16_t kFirstPort = 0x00;  // address, count and control registers
  static constexpr uint16_t kLastPort = 0x0F;
  static constexpr uint16_t kFirstPagePort = 0x81;  // page registers of channels 2, 3, 1
  static constexpr uint16_t kLastPagePort = 0x87;   // and 0x87 for channel 0

  explicit Dma8237(Memory& memory) : memory_(memory) {}

  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  size_t ReadForDevice(int channel, std::span<uint8_t> out) override;

  // For tests and views: the channel's registers as the controller holds them.
  uint16_t CurrentAddress(int channel) const { return regs_.channels[channel].address; }
  bool Masked(int channel) const { return regs_.channels[channel].masked; }
  // The port the program reads a channel's current count from.
  static constexpr uint16_t CountPort(int channel) { return static_cast<uint16_t>(2 * channel + 1); }
  // Bytes the channel has moved since the controller's reset, and the length of one of
  // its passes (an auto-initialised channel's ring).
  uint64_t Transferred(int channel) const { return regs_.channels[channel].transferred; }
  uint64_t PassBytes(int channel) const { return regs_.channels[channel].baseCount + uint64_t{1}; }

 private:
  struct Channel {
    uint16_t baseAddress = 0, baseCount = 0;
    uint16_t address = 0, count = 0;  // current: count is bytes still to go, minus one
    uint8_t page = 0, mode = 0;
    bool masked = true;  // a controller comes out of reset with every channel masked
    uint64_t transferred = 0;
  };
  struct Registers {
    std::array<Channel, 4> channels = {};
    bool highByteNext = false;  // the byte-pointer flip-flop, shared by every address and count port
  };

  // The low byte, then the high byte, of a 16-bit register, as the flip-flop says.
  uint8_t ReadHalf(uint16_t value);
  void WriteHalf(uint16_t& base, uint16_t& current, uint8_t value);
  // Moves the channel past n bytes; at the end of a pass it reloads or masks itself.
  void Step(Channel& channel, uint32_t n);

  Memory& memory_;
  Registers regs_ = {};
};

}  // namespace emesig
