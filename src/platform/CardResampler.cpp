#include "platform/CardResampler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emesig {

namespace {
constexpr size_t kLargestPull = 4096;
// Padding handed to the resampler per pull when the queue is empty: short, so a gap
// costs little more than the missing bytes.
constexpr size_t kSilencePull = 32;
}  // namespace

CardResampler::CardResampler(LiveFeed& feed, double deviceRate)
    : feed_(feed), raw_(kLargestPull), input_(kLargestPull) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // Small transform blocks: the resampler then pulls input evenly (about 20 ms ahead at
  // most) instead of in 60 ms bursts that the short queue could not cover.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(kCardByteRate, deviceRate, 1, &error, &io, &quality, &runtime);
  if (error == nullptr) error = soxr_set_input_fn(soxr_, &CardResampler::Supply, this, kLargestPull);
  if (error != nullptr) {
    soxr_delete(soxr_);
    throw std::runtime_error(std::string("resampler: ") + error);
  }
  // Lets the resampler size its buffers here, on the program thread, not in the callback.
  std::vector<float> scratch(8192);
  soxr_output(soxr_, scratch.data(), scratch.size());
  dry_ = false;
}

CardResampler::~CardResampler() { soxr_delete(soxr_); }

size_t CardResampler::Supply(void* self, soxr_in_t* data, size_t requested) {
  const float* samples = nullptr;
  size_t count = static_cast<CardResampler*>(self)->Supply(&samples, requested);
  *data = samples;
  return count;
}

size_t CardResampler::Supply(const float** data, size_t requested) {
  size_t wanted = std::clamp<size_t>(requested, 1, kLargestPull);
  size_t count = feed_.bytes.Pop({raw_.data(), wanted});
  if (count == 0) {
    // Returning 0 would end the stream for good: hand over silence instead.
    if (!dry_) ++gaps_;
    dry_ = true;
    count = std::min(wanted, kSilencePull);
    padded_ += count;
    std::fill_n(input_.begin(), count, 0.0f);
  } else {
    dry_ = false;
    feed_.consumed.fetch_add(count, std::memory_order_release);
    for (size_t i = 0; i < count; ++i) input_[i] = (static_cast<float>(raw_[i]) - 128.0f) / 128.0f;
  }
  *data = input_.data();
  return count;
}

void CardResampler::Render(float* out, size_t frames) {
  if (!feed_.playing.load(std::memory_order_acquire)) {
    // Drops whatever a Stop left behind, so the next playback starts clean.
    feed_.bytes.Available();
    std::fill_n(out, frames, 0.0f);
    return;
  }
  padded_ = gaps_ = 0;
  size_t made = soxr_output(soxr_, out, frames);
  std::fill(out + made, out + frames, 0.0f);
  // A Stop racing this callback empties the queue too; that is no underrun.
  if (padded_ > 0 && feed_.playing.load(std::memory_order_acquire)) {
    feed_.paddedBytes.fetch_add(padded_, std::memory_order_relaxed);
    feed_.underruns.fetch_add(gaps_, std::memory_order_relaxed);
  }
}

}  // namespace emesig
