#include "platform/host/WavRecorder.h"

#include <cmath>

namespace emesig {

namespace {

// The card's fastest, at time constant 255: 1,000,000 / (256 - 255) bytes a second.
constexpr double kHighestCardRateHz = 1e6;

}  // namespace

WavRecorder::WavRecorder(const std::string& path, WavConfig config) : file_(path, config) {}

WavRecorder::~WavRecorder() { file_.Close(); }

void WavRecorder::Start(double bytesPerSecond) {
  if (rateAnnounced_) return;
  rateAnnounced_ = true;
  if (!(bytesPerSecond >= 1.0 && bytesPerSecond <= kHighestCardRateHz)) return;
  file_.SetRate(static_cast<int>(std::lround(bytesPerSecond)));
}

void WavRecorder::Play(std::span<const uint8_t> bytes) { file_.Write(bytes); }

void WavRecorder::Stop() { file_.Flush(); }

}  // namespace emesig
