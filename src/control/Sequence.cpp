/*
 * Runs the whole demonstration in a fixed order: detect the card, set up DMA and playback, then
 * four signals, each waiting for a key before the next. Each stage sets the shared state globals
 * (WritePos, ChipPhase, CyclesPerChip, CodeLength) before calling the writers that read them.
 */
#include "control/Sequence.h"

#include "control/Console.h"
#include "hardware/DmaSetup.h"
#include "hardware/DspControl.h"
#include "state/Checked.h"
#include "state/State.h"
#include "synthesis/Keying.h"
#include "synthesis/MaxLengthCode.h"
#include "synthesis/ToneWriter.h"

namespace emesig {

namespace {

// Spins until a key is waiting, then consumes it so the same key cannot also satisfy the next
// wait.
void WaitForKeyAndTakeIt() {
  while (!KeyWaiting()) {
  }
  TakeKey();
}

void WriteLine(const char* text) {
  WriteText(text);
  EndLine();
}

}  // namespace

void WriteReversalPattern(int segments) {
  for (int i = 1; i <= segments; ++i) {
    // Odd segments get 180 degrees and even ones 0, so 8 segments give 180, 0, 180, 0 and so on.
    ChipPhase = (i % 2 == 1) ? 180 : 0;
    WriteToneSegment(WritePos, ChipPhase, CyclesPerChip);
  }
}

void RunProgram() {
  ClearScreen();
  WriteLine("        TAVQ EME Experimental Modulation for Weak Signal Correlation");
  EndLine();

  DetectDsp();
  SetupDmaChannel();
  SetDmaMode(0x59);

  ToneFreq = 960;
  SamplesPerCycle = 16;
  // 16 samples per cycle at 960 Hz gives 15360 samples per second, checked to fit 16 bits.
  SampleRate = Narrow<uint16_t>(SamplesPerCycle * ToneFreq, "SampleRate");
  WritePos = 0;
  ChipPhase = 0;
  CyclesPerChip = static_cast<int16_t>(RingSize / SamplesPerCycle);

  FillSilence();
  SetSampleRate(Narrow<int16_t>(SampleRate, "rate passed to SetSampleRate"));
  StartPlayback(0x1C);
  WriteSineFill();

  WriteLine("Pure Sinewave [Hit anykey for 64 Chip Rate]");
  WaitForKeyAndTakeIt();

  // Each stage restarts writing at position 0 with its own chip length.
  WritePos = 0;
  CyclesPerChip = 64;
  WriteReversalPattern(8);
  WriteLine("PSK Signal (64 Chip Rate) [Hit anykey for 8 Chip Rate]");
  WaitForKeyAndTakeIt();

  WritePos = 0;
  CyclesPerChip = 8;
  WriteReversalPattern(64);
  WriteLine("PSK Signal (8 Chip Rate) [Hit anykey for Max Length Code Mod]");
  WaitForKeyAndTakeIt();

  CodeLength = 63;
  MakeMaxLengthCode(CodeLength);
  WriteLine("63 Bit Max Length Sequence=");
  WriteText("  ");
  // CodeChips is read from index 1 to 63.
  for (int i = 1; i <= 63; ++i) WriteInteger(CodeChips[i]);
  EndLine();
  EndLine();
  WriteLine("Sending PSK 8 Cycles/Chip Modulated, 63 Chip Max Length Code");
  WriteLine("   with 7 chip offset of 63 Chip Code for Bit Modulation");
  WriteLine("[Hit anykey to end]");
  EndLine();
  SetTextWindow(1, 21, 80, 25);

  // The key is checked only after each pair of characters, so a pair already begun is always
  // finished.
  for (;;) {
    SendCharacter(0x52);
    SendCharacter(0x4F);
    if (KeyWaiting()) break;
  }
  // Consumes the key that ended the loop before playback stops.
  TakeKey();
  StopPlayback();
  EndProgram(0);
}

}  // namespace emesig
