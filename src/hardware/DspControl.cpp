/*
 * Finds a Sound Blaster DSP and programs it through the shared port variables in State. DetectDsp
 * must run first: it sets the base, reset, read, write and status ports that every other call
 * uses. A sample rate is set, then StartPlayback sends its block size and the play command, and
 * StopPlayback masks DMA and resets the DSP. Failures end the program with an exit code.
 */
#include "hardware/DspControl.h"

#include <cmath>

#include "control/Console.h"
#include "hardware/PortAccess.h"
#include "state/Checked.h"
#include "state/State.h"

namespace emesig {

namespace {

constexpr int16_t kFirstBase = 0x210;
constexpr int16_t kBaseStep = 0x10;
constexpr int16_t kNoCardBase = 0x270;
constexpr int kResetDelayReads = 4;
constexpr int kStatusPolls = 100;
constexpr int kWriteReadyReads = 100;
constexpr uint8_t kReadyBit = 0x80;
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr int kTimeConstantBase = 256;

void ResetPulse() {
  PortOut(ResetPort, 1);
  // The reads only pass time, holding reset high long enough for the DSP to see it.
  for (int i = 0; i < kResetDelayReads; ++i) PortIn(ResetPort);
  PortOut(ResetPort, 0);
}

int16_t Stepped(int16_t port) { return Narrow<int16_t>(port + kBaseStep, "DSP port"); }

// The five port variables keep their offsets from the base: they always move together.
void NextBase() {
  // Each base port is checked to stay in range after adding 0x10.
  BasePort = Stepped(BasePort);
  ResetPort = Stepped(ResetPort);
  ReadPort = Stepped(ReadPort);
  WPort = Stepped(WPort);
  ReadStatusPort = Stepped(ReadStatusPort);
}

// Two reads per pass: the first only lets the DSP's status settle.
void PollReadStatus() {
  int counter = 0;
  uint8_t status = 0;
  do {
    PortIn(ReadStatusPort);
    status = PortIn(ReadStatusPort);
    ++counter;
  } while (counter < kStatusPolls && (status & kReadyBit) == 0);
}

void SendDsp(uint8_t value) {
  WaitDspWriteReady();
  PortOut(WPort, value);
}

}  // namespace

void DetectDsp() {
  // Ports are offsets from 0x210: reset +6, read +0xA, write +0xC and status +0xE. The bases 0x210
  // through 0x260 are tried in turn.
  BasePort = kFirstBase;
  ResetPort = 0x216;
  WPort = 0x21C;
  ReadPort = 0x21A;
  ReadStatusPort = 0x21E;
  ResetReply = 0xAA;

  uint8_t reply = 0;
  do {
    ResetPulse();
    PollReadStatus();
    // The reply alone decides, whether or not the status bit came up.
    reply = PortIn(ReadPort);
    if (reply != 0xAA) NextBase();
  } while (BasePort != kNoCardBase && reply != ResetReply);

  if (BasePort == kNoCardBase) {
    WriteText("Sound Blaster not found!");
  } else {
    WriteText("Sound Blaster Installed at Port ");
    WriteInteger(BasePort);
  }
  EndLine();
}

void WaitDspWriteReady() {
  for (int i = 0; i < kWriteReadyReads; ++i) {
    // Bit 7 clear on the write port means the DSP can take a byte.
    if ((PortIn(WPort) & kReadyBit) == 0) return;
  }
  WriteText("WPORT failure");
  EndLine();
  // A card that never takes a byte is a failure, and the exit code says so.
  EndProgram(kExitWriteFailure);
}

void SetSampleRate(int16_t rate) {
  // With rate 8000 the time constant is 256 − 125 = 131. With rate 11025 it is 256 − 90.7 = 165.3,
  // rounded to 165. A rate of 0 gives infinity.
  double exact = std::nearbyint(kTimeConstantBase - kMicrosecondsPerSecond / rate);
  if (!std::isfinite(exact)) {
    throw ProgramExit{kExitRange, "range error: rate " + std::to_string(rate) + " gives no time constant"};
  }
  uint8_t timeConstant = Narrow<uint8_t>(static_cast<long long>(exact), "time constant");

  // Recomputed from the rounded constant: 165 gives 1e6/91 ≈ 10989.011 Hz.
  double actualRate = kMicrosecondsPerSecond / (kTimeConstantBase - timeConstant);
  EndLine();
  WriteText("Set Rate=");
  WriteInteger(rate);
  EndLine();
  WriteText("Actual Rate=");
  WriteFixed(actualRate, 4, 3);
  EndLine();
  EndLine();
  WriteText("Set Freq=");
  WriteInteger(ToneFreq);
  EndLine();
  WriteText("Actual Freq=");
  WriteFixed(actualRate / SamplesPerCycle, 4, 3);
  EndLine();
  EndLine();

  SendDsp(0x40);
  SendDsp(timeConstant);
}

void StartPlayback(uint8_t command) {
  SendDsp(0xD1);
  // The block length is sent low byte first, as the length less one: 0x07FF means 2048 bytes per
  // block.
  SendDsp(0x48);
  SendDsp(0xFF);
  SendDsp(0x07);
  SendDsp(command);
}

void StopPlayback() {
  // Masking channel 1 stops DMA before the DSP reset.
  PortOut(0x0A, 5);
  ResetPulse();
}

}  // namespace emesig
