#pragma once
// The PC's conventional memory: 1 MiB, addressed by 20-bit physical addresses.
#include <cstdint>
#include <vector>

namespace emesig {

class Memory {
 public:
  static constexpr uint32_t kSize = 1u << 20;
  static constexpr uint32_t kVideoStart = 0xA0000;  // where conventional memory ends

  Memory() : bytes_(kSize, 0) {}
  uint8_t Read(uint32_t address) const { return bytes_[address & (kSize - 1)]; }
  void Write(uint32_t address, uint8_t value) { bytes_[address & (kSize - 1)] = value; }
  uint8_t* At(uint32_t address) { return bytes_.data() + (address & (kSize - 1)); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace emesig
