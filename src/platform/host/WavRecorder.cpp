#include "platform/host/WavRecorder.h"

#include <cmath>

#include "platform/pc/HostStop.h"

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

// A recording that can no longer be written (a full disk) ends the run at once, as
// any end from outside the program does: a run must not go on keyed and unrecorded.
void WavRecorder::Play(std::span<const uint8_t> bytes) {
  if (file_.Write(bytes) || failureTold_) return;
  failureTold_ = true;
  throw HostStop{kExitUsage, file_.Error()};
}

void WavRecorder::Stop() { file_.Flush(); }

}  // namespace emesig
