#pragma once
// Takes the card's samples from the ring for the sound server's stream, which plays them
// at the card's own rate (the server resamples for its device). Where the ring runs dry
// while the card plays, the silence put in its place is counted. Runs on the audio
// thread: it never blocks, allocates or does I/O.
#include <cstddef>
#include <cstdint>

#include "platform/host/LiveFeed.h"

namespace emesig {

class CardPlayout {
 public:
  explicit CardPlayout(LiveFeed& feed) : feed_(feed) {}

  struct Taken {
    size_t frames = 0;      // samples made
    uint64_t missing = 0;   // samples of silence put where the card's were due
    bool gapBegan = false;  // the ring ran dry after it had been fed
  };
  // Makes up to frames samples. Before the card first plays and once all it played is
  // taken, that is silence. While it plays: the ring's queued samples, and with pad the
  // rest as silence (a gap); without, only what is queued: the rest waits for the program
  // thread.
  Taken Take(float* out, size_t frames, bool pad = true);

 private:
  LiveFeed& feed_;
  bool dry_ = true;
};

}  // namespace emesig
