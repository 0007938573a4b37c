/*
 * Models the 8237's address, count, mask and mode registers behind ports 0x00-0x0F and the page
 * ports, and serves device DMA requests by copying from Memory. Each copy steps the channel's
 * current address and count. One byte-pointer flip-flop picks the low or high half for every
 * address and count port. A pass that runs past its count either reloads from the base registers
 * (auto-init) or masks the channel, and a masked channel ends ReadForDevice.
 */
#include "platform/pc/Dma8237.h"

#include <algorithm>
#include <cstring>

namespace emesig {

namespace {

constexpr uint8_t kModeAutoInit = 0x10;
constexpr uint8_t kModeDecrement = 0x20;
constexpr uint8_t kMaskSet = 0x04;

// Page register ports of channels 0..3, in the PC's odd order.
constexpr uint16_t kPagePorts[4] = {0x87, 0x83, 0x81, 0x82};

}  // namespace

// Each read flips the pointer, so a low read followed by a high read gives the whole 16-bit
// register.
uint8_t Dma8237::ReadHalf(uint16_t value) {
  bool high = regs_.highByteNext;
  regs_.highByteNext = !high;
  return static_cast<uint8_t>(high ? value >> 8 : value & 0xFF);
}

void Dma8237::WriteHalf(uint16_t& base, uint16_t& current, uint8_t value) {
  bool high = regs_.highByteNext;
  regs_.highByteNext = !high;
  // Each half updates the base and copies it to the current register. With base 0x1234, writing
  // 0xAB as the low half gives 0x12AB, and then writing 0xCD as the high half gives 0xCDAB.
  base = high ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
              : static_cast<uint16_t>((base & 0xFF00) | value);
  current = base;
}

uint8_t Dma8237::Read(uint16_t port) {
  if (port <= 0x07) {
    // Port >> 1 picks the channel and the low bit picks the count. For example, port 5 is the
    // count of channel 2.
    const Channel& channel = regs_.channels[port >> 1];
    return ReadHalf((port & 1) != 0 ? channel.count : channel.address);
  }
  for (int n = 0; n < 4; ++n) {
    if (port == kPagePorts[n]) return regs_.channels[n].page;
  }
  return 0xFF;
}

void Dma8237::Write(uint16_t port, uint8_t value) {
  if (port <= 0x07) {
    Channel& channel = regs_.channels[port >> 1];
    if ((port & 1) != 0) {
      WriteHalf(channel.baseCount, channel.count, value);
    } else {
      WriteHalf(channel.baseAddress, channel.address, value);
    }
    return;
  }
  switch (port) {
    // Bits 0-1 name the channel and bit 2 sets the mask; a clear bit 2 unmasks it.
    case 0x0A: regs_.channels[value & 3].masked = (value & kMaskSet) != 0; return;
    case 0x0B: regs_.channels[value & 3].mode = value; return;
    case 0x0C: regs_.highByteNext = false; return;
    case 0x0D: regs_ = {}; return;  // master clear
    case 0x0E:
      for (Channel& channel : regs_.channels) channel.masked = false;
      return;
    case 0x0F:
      // Bit n of the value is channel n's mask.
      for (int n = 0; n < 4; ++n) regs_.channels[n].masked = (value >> n & 1) != 0;
      return;
    default: break;
  }
  for (int n = 0; n < 4; ++n) {
    if (port == kPagePorts[n]) regs_.channels[n].page = value;
  }
}

void Dma8237::Step(Channel& channel, uint32_t n) {
  bool down = (channel.mode & kModeDecrement) != 0;
  channel.transferred += n;
  channel.address = static_cast<uint16_t>(down ? channel.address - n : channel.address + n);
  // The count holds the bytes still to go minus one, so n == count + 1 ends the pass. With a count
  // of 3, four bytes finish it. A non-auto-init channel is then left with count 0xFFFF and masked.
  if (n <= channel.count) {
    channel.count = static_cast<uint16_t>(channel.count - n);
  } else if ((channel.mode & kModeAutoInit) != 0) {
    channel.address = channel.baseAddress;
    channel.count = channel.baseCount;
  } else {
    channel.count = 0xFFFF;
    channel.masked = true;
  }
}

size_t Dma8237::ReadForDevice(int channelNumber, std::span<uint8_t> out) {
  Channel& channel = regs_.channels[channelNumber & 3];
  size_t done = 0;
  while (done < out.size() && !channel.masked) {
    // Only bits 16-19 of the page reach memory; the address wraps inside its page.
    uint32_t page = static_cast<uint32_t>(channel.page & 0x0F) << 16;
    if ((channel.mode & kModeDecrement) != 0) {
      // Memory runs downward here, so bytes go one at a time.
      out[done++] = memory_.Read(page | channel.address);
      Step(channel, 1);
      continue;
    }
    // The run stops at the first of three limits: the room left in out, the bytes left in the
    // pass, and the end of the 64 KiB page. From address 0xFFF0 at most 16 bytes go, and the next
    // run starts at 0 in the same page.
    size_t run =
        std::min<size_t>({out.size() - done, channel.count + size_t{1}, 0x10000 - size_t{channel.address}});
    std::memcpy(out.data() + done, memory_.At(page | channel.address), run);
    done += run;
    Step(channel, static_cast<uint32_t>(run));
  }
  return done;
}

}  // namespace emesig
