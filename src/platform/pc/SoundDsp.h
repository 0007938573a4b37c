#pragma once
// The sound card's DSP: reset handshake, status ports, and auto-initialised 8-bit DMA output.
#include <cstdint>
#include <vector>

#include "platform/pc/Bus.h"
#include "platform/pc/CardSink.h"
#include "platform/pc/Device.h"

namespace emesig {

class SoundDsp final : public Device {
 public:
  static constexpr int kDmaChannel = 1;
  // Short delays, counted in bus accesses (1 µs each) so that read-counted polls
  // behave the same on any host: the reply after a reset, the busy time after a byte.
  static constexpr uint64_t kResetReplyAccesses = 30;
  static constexpr uint64_t kBusyAccesses = 3;
  static constexpr uint8_t kResetReply = 0xAA;
  // Bytes the card takes from DMA in one burst, ahead of playing them (1 ms of sound).
  static constexpr int64_t kFifoBytes = 16;
  // A FIFO a chip long (8 cycles of 16 samples, 8.3 ms): on the wall clock with no sound
  // device, a program waiting on the DMA count is then woken once per chip it waits for,
  // not once per millisecond, which is what idling costs on a busy host.
  static constexpr int64_t kChipFifoBytes = 128;

  SoundDsp(Bus& bus, uint16_t basePort, int64_t fifoBytes = kFifoBytes);

  uint16_t BasePort() const { return base_; }
  uint16_t LastPort() const { return static_cast<uint16_t>(base_ + 0xF); }
  // Every byte played goes to each sink, in the order they were added.
  void AddSink(CardSink& sink) { sinks_.push_back(&sink); }

  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  void Advance(int64_t nowNs) override;
  int64_t NextEventNs() const override { return output_.playing ? output_.nextByteNs : kNeverNs; }

  // The machine is switched off: output ends and every sink is stopped, once.
  void PowerOff();

  bool Playing() const { return output_.playing; }
  bool SpeakerOn() const { return regs_.speakerOn; }
  uint8_t TimeConstant() const { return regs_.timeConstant; }
  uint16_t BlockLength() const { return regs_.blockLength; }

 private:
  struct Registers {
    bool inReset = false;
    bool replyPending = false;
    uint64_t replyAtAccess = 0;
    bool dataReady = false;
    uint8_t readData = 0;
    uint64_t busyThroughAccess = 0;
    uint8_t command = 0;  // the command whose argument bytes are being taken
    int argumentsLeft = 0;
    uint8_t firstArgument = 0;
    uint8_t timeConstant = 0;
    uint16_t blockLength = 0;
    bool speakerOn = false;
  };
  // The byte schedule: the k-th byte after the output command is due at startNs + k × periodNs.
  struct Output {
    bool playing = false;
    int64_t startNs = 0;
    int64_t periodNs = 0;
    int64_t taken = 0;
    int64_t nextByteNs = kNeverNs;
  };

  void OfferReplyWhenDue();
  // In reset, or not yet ready after it: takes no byte and reads busy.
  bool StartingUp();
  void TakeByte(uint8_t value);
  void RunCommand(uint8_t command);
  void StartOutput();
  void EndOutput();
  void Play(size_t count);
  void StopSinks();

  Bus& bus_;
  uint16_t base_;
  int64_t fifoBytes_;
  Registers regs_ = {};
  Output output_ = {};
  std::vector<CardSink*> sinks_;
  bool sinksStopped_ = false;
  std::vector<uint8_t> block_;  // bytes on their way from DMA to the sinks
};

}  // namespace emesig
