#include "synthesis/ToneWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "control/Console.h"
#include "hardware/DspControl.h"
#include "hardware/PortAccess.h"
#include "state/Checked.h"
#include "state/State.h"

namespace emesig {

namespace {

constexpr int kCountPort = 0x03;  // DMA channel 1 current count: low byte, then high byte
constexpr uint8_t kSilence = 128;

// The carrier's byte at sample index k; llrint rounds to nearest, ties to even.
uint8_t CarrierSample(long long k, int samplesPerCycle) {
  const double angle = 2.0 * std::numbers::pi * (static_cast<double>(k) / samplesPerCycle);
  return Narrow<uint8_t>(std::llrint(127.0 * std::sin(angle) + 128.0), "sample value");
}

// One cycle's bytes by the same formula, made once per samples-per-cycle value.
const uint8_t* CycleBytes(int samplesPerCycle) {
  static std::vector<uint8_t> bytes;
  static int madeFor = 0;
  if (madeFor != samplesPerCycle) {
    bytes.resize(static_cast<size_t>(samplesPerCycle));
    for (int k = 0; k < samplesPerCycle; ++k) bytes[k] = CarrierSample(k, samplesPerCycle);
    madeFor = samplesPerCycle;
  }
  return bytes.data();
}

struct CountPair {
  uint8_t low = 0;
  uint8_t high = 0;
};

CountPair ReadCountPair() {
  CountPair pair;
  pair.low = PortIn(kCountPort);
  pair.high = PortIn(kCountPort);
  return pair;
}

// The controller counts on between the two byte reads, so a borrow from the high byte
// there would make the count 256 too low. The count only falls within a pass, so when
// two pairs running show the same high byte it held still in between, and the later
// pair's low byte belongs with it. Reads stay in pairs to keep the flip-flop in step.
int ReadCurrentCount() {
  CountPair earlier = ReadCountPair();
  for (;;) {
    const CountPair later = ReadCountPair();
    if (later.high == earlier.high) return later.high * 256 + later.low;
    earlier = later;
  }
}

int16_t PlayPosition() { return Narrow<int16_t>(RingSize - ReadCurrentCount(), "PlayPosition"); }

// The exact per-sample procedure, every index and value checked as it goes; used for
// anything the table path below cannot prove in range beforehand.
void WriteSamplesChecked(int16_t start, int16_t last, int16_t k) {
  for (int q = start; q <= last; ++q) {
    SampleBuffer[RingOffset + q % RingSize] = CarrierSample(k, SamplesPerCycle);
    k = Narrow<int16_t>(k + 1, "sample index");
    if (k == SamplesPerCycle) k = 0;
  }
}

// With start >= 0 every q % RingSize lies in 0..8191, so when RingOffset .. RingOffset +
// 8191 lies in the buffer every store's index does; with k in 0..SamplesPerCycle - 1 the
// index stays in the cycle, whose bytes were range-checked when the table was made. So
// this one check per segment proves the per-sample checks; anything else goes the
// checked way and fails at the very sample that is out of range.
bool SegmentProvenInRange(int16_t start, int16_t k) {
  return start >= 0 && RingOffset >= 0 && RingOffset + RingSize - 1 <= SampleBufferSize - 1 &&
         SamplesPerCycle > 0 && k >= 0 && k < SamplesPerCycle;
}

// Copies runs of the cycle table, each run ending at the cycle's end or the ring's end.
void WriteSamplesFromTable(int16_t start, int16_t last, int16_t k) {
  const uint8_t* cycle = CycleBytes(SamplesPerCycle);
  uint8_t* ring = &SampleBuffer[RingOffset];
  int position = start % RingSize;
  int index = k;
  for (int left = last - start + 1; left > 0;) {
    const int run = std::min({left, RingSize - position, SamplesPerCycle - index});
    std::memcpy(ring + position, cycle + index, static_cast<size_t>(run));
    left -= run;
    position += run;
    index += run;
    if (position == RingSize) position = 0;
    if (index == SamplesPerCycle) index = 0;
  }
}

}  // namespace

void FillSilence() {
  for (int i = 0; i < RingSize; ++i) SampleBuffer[RingOffset + i] = kSilence;
}

void WriteSineFill() {
  WriteToneSegment(WritePos, ChipPhase, Narrow<int16_t>(CyclesPerChip / 2, "half-ring cycles"));
  WriteToneSegment(WritePos, ChipPhase, Narrow<int16_t>(CyclesPerChip / 2, "half-ring cycles"));
}

void WriteToneSegment(int16_t start, int16_t phase, int16_t cycles) {
  const int16_t samples = Narrow<int16_t>(cycles * SamplesPerCycle, "segment length");
  const int16_t last = Narrow<int16_t>(start + samples - 1, "segment end");
  const int16_t k = Narrow<int16_t>(std::llrint(SamplesPerCycle * (phase / 360.0)), "phase index");
  WaitForRingSpace(start, last);
  if (SegmentProvenInRange(start, k)) {
    WriteSamplesFromTable(start, last, k);
  } else {
    WriteSamplesChecked(start, last, k);
  }
  WritePos = Narrow<int16_t>((last + 1) % RingSize, "WritePos");
}

void WaitForRingSpace(int16_t first, int16_t last) {
  for (;;) {
    const int16_t play = PlayPosition();
    // A stretch past the ring's end goes on from position 0: the card must be between.
    const bool clear =
        last <= RingSize ? (play < first || play > last) : (play < first && play > last % RingSize);
    if (KeyWaiting()) {
      StopPlayback();
      EndProgram(0);
    }
    if (clear) return;
  }
}

}  // namespace emesig
