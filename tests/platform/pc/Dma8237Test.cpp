// The 8237 model on its own: registers through its ports, bytes through device requests.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/pc/Dma8237.h"

namespace emesig {
namespace {

class Dma8237Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every byte of memory tells where it lies: low byte of the address, plus the page.
    for (uint32_t a = 0; a < Memory::kSize; ++a) memory.Write(a, static_cast<uint8_t>(a + (a >> 16)));
  }

  // Channel 1 as the program sets it up: mask, page, flip-flop, address, count, mode, unmask.
  void Program(uint8_t page, uint16_t address, uint16_t length, uint8_t mode = 0x59) {
    dma.Write(0x0A, 0x05);
    dma.Write(0x83, page);
    dma.Write(0x0C, 0x00);
    dma.Write(0x02, address & 0xFF);
    dma.Write(0x02, address >> 8);
    dma.Write(0x03, (length - 1) & 0xFF);
    dma.Write(0x03, (length - 1) >> 8);
    dma.Write(0x0B, mode);
    dma.Write(0x0A, 0x01);
  }

  uint16_t ReadCount() {
    uint8_t low = dma.Read(0x03);
    uint8_t high = dma.Read(0x03);
    return static_cast<uint16_t>(high << 8 | low);
  }

  std::vector<uint8_t> Take(size_t n, size_t* moved = nullptr) {
    std::vector<uint8_t> bytes(n, 0xEE);
    size_t got = dma.ReadForDevice(1, bytes);
    if (moved != nullptr) *moved = got;
    bytes.resize(got);
    return bytes;
  }

  static std::vector<uint8_t> MemoryBytes(uint32_t page, uint16_t address, size_t n) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
      uint32_t a = page << 16 | static_cast<uint16_t>(address + i);
      bytes.push_back(static_cast<uint8_t>(a + (a >> 16)));
    }
    return bytes;
  }

  Memory memory;
  Dma8237 dma{memory};
};

TEST_F(Dma8237Test, CountReadsBackAsLowThenHighAndFallsByOnePerByte) {
  Program(1, 0x6080, 8192);
  EXPECT_EQ(ReadCount(), 8191);  // unmasked, but nothing asked for yet
  Take(1);
  EXPECT_EQ(ReadCount(), 8190);
  Take(300);
  EXPECT_EQ(ReadCount(), 7890);
  EXPECT_EQ(dma.CurrentAddress(1), 0x6080 + 301);
}

TEST_F(Dma8237Test, FlipFlopIsSharedByAddressAndCountPorts) {
  Program(1, 0x1234, 0x0100);
  // A lone read of the address leaves the pointer at the high byte for the next port.
  EXPECT_EQ(dma.Read(0x02), 0x34);
  EXPECT_EQ(dma.Read(0x03), 0x00);  // high byte of count 0x00FF
  EXPECT_EQ(dma.Read(0x03), 0xFF);
  dma.Write(0x0C, 0);
  EXPECT_EQ(ReadCount(), 0x00FF);
}

TEST_F(Dma8237Test, AutoInitialiseReloadsAfterTheLastByteOfAPass) {
  Program(3, 0x1080, 8192);
  std::vector<uint8_t> pass = MemoryBytes(3, 0x1080, 8192);

  EXPECT_EQ(Take(8191), std::vector<uint8_t>(pass.begin(), pass.end() - 1));
  EXPECT_EQ(ReadCount(), 0);  // the last byte of the pass is next
  EXPECT_EQ(Take(1), std::vector<uint8_t>{pass.back()});
  EXPECT_EQ(ReadCount(), 8191);
  EXPECT_EQ(dma.CurrentAddress(1), 0x1080);

  // Many passes in one request give the same bytes as pass after pass.
  size_t moved = 0;
  std::vector<uint8_t> many = Take(3 * 8192 + 100, &moved);
  EXPECT_EQ(moved, 3u * 8192 + 100);
  for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(many[i], pass[i % 8192]) << i;
  EXPECT_EQ(ReadCount(), 8091);
}

TEST_F(Dma8237Test, WithoutAutoInitialiseTheChannelMasksItselfAtTheEnd) {
  Program(2, 0x0000, 16, 0x49);
  size_t moved = 0;
  EXPECT_EQ(Take(40, &moved), MemoryBytes(2, 0, 16));
  EXPECT_EQ(moved, 16u);
  EXPECT_TRUE(dma.Masked(1));
  EXPECT_EQ(ReadCount(), 0xFFFF);
  EXPECT_TRUE(Take(1).empty());
}

TEST_F(Dma8237Test, MoveNothingWhileMasked) {
  EXPECT_TRUE(dma.Masked(1));  // masked from power-on
  EXPECT_TRUE(Take(10).empty());

  Program(1, 0x6080, 8192);
  Take(5);
  dma.Write(0x0A, 0x05);
  EXPECT_TRUE(Take(10).empty());
  EXPECT_EQ(ReadCount(), 8186);
  dma.Write(0x0A, 0x01);
  EXPECT_EQ(Take(2), MemoryBytes(1, 0x6085, 2));

  // The mask of another channel leaves channel 1 alone.
  dma.Write(0x0A, 0x06);
  EXPECT_EQ(Take(1).size(), 1u);
  dma.Write(0x0F, 0x02);  // all four mask bits at once: only channel 1 masked
  EXPECT_TRUE(Take(1).empty());
}

TEST_F(Dma8237Test, AddressWrapsInsideItsPageWithoutCarryingIntoThePage) {
  // A ring across a page boundary plays the start of the same page, not the next one.
  Program(2, 0xF080, 8192);
  std::vector<uint8_t> bytes = Take(8192);
  std::vector<uint8_t> expected = MemoryBytes(2, 0xF080, 8192);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes[0x0F80], static_cast<uint8_t>(0x20000 + 2));  // byte 0x2000 of page 2...
  EXPECT_NE(bytes[0x0F80], static_cast<uint8_t>(0x30000 + 3));  // ...not of page 3
}

TEST_F(Dma8237Test, DecrementModeCountsTheAddressDown) {
  Program(1, 0x0002, 4, 0x79);
  std::vector<uint8_t> expected = {memory.Read(0x10002), memory.Read(0x10001), memory.Read(0x10000),
                                   memory.Read(0x1FFFF)};
  EXPECT_EQ(Take(4), expected);
  EXPECT_EQ(dma.CurrentAddress(1), 0x0002);  // reloaded
}

TEST_F(Dma8237Test, MasterClearMasksEveryChannelAndResetsTheFlipFlop) {
  Program(1, 0x6080, 8192);
  dma.Read(0x03);
  dma.Write(0x0D, 0);
  EXPECT_TRUE(dma.Masked(1));
  EXPECT_EQ(dma.Read(0x03), 0x00);  // low byte of the cleared count comes first again
}

}  // namespace
}  // namespace emesig
