#include "state/State.h"

namespace emesig {

namespace {
// Where the sample buffer lives until a machine binds it to its own memory.
uint8_t gDefaultSampleStorage[SampleBufferSize];
}  // namespace

SampleBufferType SampleBuffer{"SampleBuffer index", gDefaultSampleStorage};
int16_t RingOffset = 0;
int16_t WritePos = 0;
int16_t ToneFreq = 0;
int16_t SamplesPerCycle = 0;
uint16_t SampleRate = 0;
int16_t CyclesPerChip = 0;
int16_t ChipPhase = 0;
int16_t BasePort = 0;
int16_t ResetPort = 0;
int16_t ReadPort = 0;
int16_t WPort = 0;
int16_t ReadStatusPort = 0;
int16_t ResetReply = 0;
uint8_t CodeLength = 0;
CheckedArray<uint8_t, 1, 64> CodeChips{"CodeChips index"};

void ResetState() {
  RingOffset = WritePos = 0;
  ToneFreq = SamplesPerCycle = CyclesPerChip = ChipPhase = 0;
  SampleRate = 0;
  BasePort = ResetPort = ReadPort = WPort = ReadStatusPort = ResetReply = 0;
  CodeLength = 0;
  CodeChips.Fill(0);
}

}  // namespace emesig
