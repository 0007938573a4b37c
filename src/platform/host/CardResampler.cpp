#include "platform/host/CardResampler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emesig {

namespace {
// Handed to the resampler per pull: small, so it takes the card's samples about as fast
// as the device plays them and no faster (what it takes counts as played for bus time).
constexpr size_t kPull = 32;
// Silence per pull when the ring is empty: short, so a gap costs little more than the
// missing samples.
constexpr size_t kSilencePull = 16;
}  // namespace

CardResampler::CardResampler(LiveFeed& feed, double cardRate, double deviceRate)
    : feed_(feed),
      cardRate_(cardRate),
      // Half a pull of input per step: the resampler, which pulls evenly, then takes at most
      // one pull for it (measured: at most 32 samples for 48 frames at 48000 Hz).
      step_(std::max<size_t>(1, static_cast<size_t>(kPull / 2 * deviceRate / cardRate))),
      silence_(kPull, 0.0f) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // 16-bit quality is far beyond the card's 8 bits; with it and small transform blocks
  // the resampler pulls input evenly (at most about 16 ms for 10 ms of output) and holds
  // 4-7 ms. The 20-bit quality pulls 20 ms bursts and holds 8-17 ms.
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 6;
  runtime.log2_large_dft_size = 8;
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(cardRate, deviceRate, 1, &error, &io, &quality, &runtime);
  if (error == nullptr) error = soxr_set_input_fn(soxr_, &CardResampler::Supply, this, kPull);
  if (error != nullptr) {
    soxr_delete(soxr_);
    throw std::runtime_error(std::string("resampler: ") + error);
  }
  // Lets the resampler size its buffers here, on the program thread, not in the callback.
  std::vector<float> scratch(2048);
  soxr_output(soxr_, scratch.data(), scratch.size());
  priming_ = false;
}

CardResampler::~CardResampler() { soxr_delete(soxr_); }

size_t CardResampler::Supply(void* self, soxr_in_t* data, size_t) {
  const float* samples = nullptr;
  size_t count = static_cast<CardResampler*>(self)->Supply(&samples);
  *data = samples;
  return count;
}

size_t CardResampler::Supply(const float** data) {
  *data = silence_.data();
  if (priming_) return kSilencePull;
  // The stretch handed over last time is done with once the resampler asks again.
  feed_.samples.CommitRead(held_);
  std::span<const float> queued = feed_.samples.AcquireRead(kPull);
  held_ = queued.size();
  if (held_ > 0) {
    dry_ = false;
    *data = queued.data();
    return held_;
  }
  // Returning 0 would end the stream for good: hand over silence instead.
  if (feed_.samples.Read() < feed_.endAt.load(std::memory_order_acquire)) {
    rendered_.gapBegan |= !dry_;
    rendered_.missing += kSilencePull;
  }
  dry_ = true;
  return kSilencePull;
}

bool CardResampler::StepFed() const {
  uint64_t written = feed_.samples.Written();
  uint64_t queued = written - feed_.samples.Read() - held_;
  return queued >= kPull || written >= feed_.endAt.load(std::memory_order_acquire);
}

CardResampler::Rendered CardResampler::Render(float* out, size_t frames, bool pad) {
  rendered_ = {};
  size_t made = 0;
  if (pad) {
    made = soxr_output(soxr_, out, frames);
    std::fill(out + made, out + frames, 0.0f);
    made = frames;
  } else {
    while (made < frames && StepFed()) {
      size_t step = std::min(step_, frames - made);
      size_t stepMade = soxr_output(soxr_, out + made, step);
      made += stepMade;
      if (stepMade < step) break;
    }
  }
  // The resampler has copied what it was handed: the producer may have the room back.
  feed_.samples.CommitRead(held_);
  held_ = 0;
  rendered_.frames = made;
  return rendered_;
}

}  // namespace emesig
