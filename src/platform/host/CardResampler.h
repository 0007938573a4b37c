#pragma once
// Turns the card's samples into the device's float frames at the device's rate.
// Runs on the audio thread: it never blocks, allocates or does I/O once built.
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/LiveFeed.h"

namespace emesig {

class CardResampler {
 public:
  CardResampler(LiveFeed& feed, double cardRate, double deviceRate);
  ~CardResampler();
  CardResampler(const CardResampler&) = delete;
  CardResampler& operator=(const CardResampler&) = delete;

  double CardRate() const { return cardRate_; }

  struct Rendered {
    size_t frames = 0;      // frames made
    uint64_t missing = 0;   // card samples padded with silence while the card played
    bool gapBegan = false;  // the ring ran dry after it had been fed
  };
  // Makes up to frames mono samples from the ring, read in place. With pad, all of them:
  // once the ring is empty the resampler is fed silence, which also plays out what it
  // still holds; only while the card plays is that silence a gap. Without, only what the
  // card's queued samples make while it plays: the rest waits for the program thread.
  Rendered Render(float* out, size_t frames, bool pad = true);

 private:
  static size_t Supply(void* self, soxr_in_t* data, size_t requested);
  size_t Supply(const float** data);
  // The next step can be fed without silence: the ring holds a pull, or the card's
  // output ends within what it holds.
  bool StepFed() const;

  LiveFeed& feed_;
  double cardRate_;
  size_t step_;  // output frames per step: less than one pull's worth of input
  soxr_t soxr_ = nullptr;
  std::vector<float> silence_;
  bool priming_ = true;  // built on the program thread: the ring is not ours to read yet
  size_t held_ = 0;      // samples handed to the resampler and not yet committed
  bool dry_ = true;
  Rendered rendered_;
};

}  // namespace emesig
