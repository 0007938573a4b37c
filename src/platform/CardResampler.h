#pragma once
// Turns the card's 8-bit bytes into the device's float frames at the device's rate.
// Runs on the audio thread: it never blocks, allocates or does I/O once built.
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/LiveFeed.h"

namespace emesig {

class CardResampler {
 public:
  CardResampler(LiveFeed& feed, double deviceRate);
  ~CardResampler();
  CardResampler(const CardResampler&) = delete;
  CardResampler& operator=(const CardResampler&) = delete;

  // Fills frames mono samples. Silence while the card is not playing; while it plays,
  // missing bytes are padded with silence, and each run of them is one underrun.
  void Render(float* out, size_t frames);

 private:
  static size_t Supply(void* self, soxr_in_t* data, size_t requested);
  size_t Supply(const float** data, size_t requested);

  LiveFeed& feed_;
  soxr_t soxr_ = nullptr;
  std::vector<uint8_t> raw_;
  std::vector<float> input_;
  bool dry_ = false;         // the last pull found the queue empty
  uint64_t padded_ = 0;      // silence put in during this callback
  uint64_t gaps_ = 0;        // times the queue ran dry during this callback
};

}  // namespace emesig
