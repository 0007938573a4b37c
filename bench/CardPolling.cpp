// How fast the virtual PC plays the card in virtual time while a writer polls the
// DMA count chip by chip, as the keying stage does. Usage: CardPolling [SECONDS [WAV]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/Console.h"
#include "hardware/DmaSetup.h"
#include "hardware/DspControl.h"
#include "hardware/PortAccess.h"
#include "platform/host/WavRecorder.h"
#include "platform/pc/VirtualPc.h"
#include "state/State.h"

namespace {

class CountingSink final : public emesig::CardSink {
 public:
  void Play(std::span<const uint8_t> bytes) override { count += static_cast<int64_t>(bytes.size()); }
  int64_t count = 0;
};

int PlayPosition() {
  int low = emesig::PortIn(0x03);
  int high = emesig::PortIn(0x03);
  return emesig::RingSize - (high * 256 + low);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
  const int64_t endNs = static_cast<int64_t>(seconds * 1e9);

  VirtualTime time;
  VirtualPc pc(PcConfig{}, time);
  CountingSink counter;
  pc.AddCardSink(counter);
  std::unique_ptr<WavRecorder> wav;
  if (argc > 2) {
    wav = std::make_unique<WavRecorder>(argv[2]);
    pc.AddCardSink(*wav);
  }
  ResetState();
  pc.Install();

  auto start = std::chrono::steady_clock::now();
  DetectDsp();
  SetupDmaChannel();
  SetDmaMode(0x59);
  ToneFreq = 960;
  SamplesPerCycle = 16;
  SetSampleRate(15360);
  StartPlayback(0x1C);

  // Chips of 128 bytes, each written once the card has left its stretch.
  int writePos = 0;
  while (time.Now() < endNs) {
    for (;;) {
      int p = PlayPosition();
      bool clear = p < writePos || p > writePos + 127;
      KeyWaiting();
      if (clear) break;
    }
    for (int q = writePos; q < writePos + 128; ++q) SampleBuffer[RingOffset + q] = static_cast<uint8_t>(q);
    writePos = (writePos + 128) % RingSize;
  }
  pc.PowerOff();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f s of bus time, %lld card bytes, in %.3f s: %.0fx real time\n", seconds,
              static_cast<long long>(counter.count), wall, seconds / wall);
  return 0;
}
