#pragma once
// Tells when the card has played a part of its ring that the program could not have
// written since the card's last pass there: the card lapped the program. The program
// writes only behind the card, where its last look at the DMA count showed the card
// to have been, so a card that has gone a whole ring past that look (less the part of
// the segment the program still waited on) plays what stood there one pass earlier.
// Between stages (a key taken) the program writes nothing and the ring replays as it
// should: looks before a key taken do not count.
#include <cstdint>

namespace emesig {

class RingLapWatch {
 public:
  // Every segment the program writes begins at a multiple of this many ring bytes (one
  // chip at 8 cycles of 16 samples), so the one it waits on begins at or before its look.
  static constexpr uint64_t kSegmentAlignBytes = 128;

  // The program looked at the card's position: transferred bytes so far, on a ring of
  // passBytes. True when the card lapped it since its last look.
  bool Looked(uint64_t transferred, uint64_t passBytes);
  // A key was taken: the program has left the stage it was writing.
  void Forget() { looked_ = false; }

  uint64_t Laps() const { return laps_; }

 private:
  bool looked_ = false;
  uint64_t lastLook_ = 0;
  uint64_t laps_ = 0;
};

}  // namespace emesig
