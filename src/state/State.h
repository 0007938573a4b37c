#pragma once
// The program's process-wide state, named as the program's procedures use it.
#include <cstdint>

#include "state/Checked.h"

namespace emesig {

inline constexpr int RingSize = 8192;
inline constexpr int SampleBufferSize = 2 * RingSize + 1;

// Sample ring: indices 0..16384, bytes that live in the PC's conventional memory.
using SampleBufferType = CheckedBytes<0, SampleBufferSize - 1>;
extern SampleBufferType SampleBuffer;
extern int16_t RingOffset;
extern int16_t WritePos;

// Tone parameters.
extern int16_t ToneFreq;
extern int16_t SamplesPerCycle;
extern uint16_t SampleRate;
extern int16_t CyclesPerChip;
extern int16_t ChipPhase;

// DSP port set, moved together.
extern int16_t BasePort;
extern int16_t ResetPort;
extern int16_t ReadPort;
extern int16_t WPort;
extern int16_t ReadStatusPort;
extern int16_t ResetReply;

// Code table.
extern uint8_t CodeLength;
extern CheckedArray<uint8_t, 1, 64> CodeChips;

// Back to the values at program start; SampleBuffer's bytes are left alone.
void ResetState();

}  // namespace emesig
