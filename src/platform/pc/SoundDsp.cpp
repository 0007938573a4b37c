#include "platform/pc/SoundDsp.h"

#include <algorithm>

namespace emesig {

namespace {

constexpr uint16_t kResetOffset = 0x6;
constexpr uint16_t kReadDataOffset = 0xA;
constexpr uint16_t kWriteOffset = 0xC;
constexpr uint16_t kReadStatusOffset = 0xE;
constexpr uint8_t kBitSet = 0xFF;    // status with bit 7 set
constexpr uint8_t kBitClear = 0x7F;  // status with bit 7 clear
constexpr uint8_t kSilence = 128;
constexpr size_t kBlockBytes = 64 * 1024;

namespace command {
constexpr uint8_t kTimeConstant = 0x40;
constexpr uint8_t kBlockLength = 0x48;
constexpr uint8_t kAutoInitOutput8 = 0x1C;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
}  // namespace command

}  // namespace

SoundDsp::SoundDsp(Bus& bus, uint16_t basePort, int64_t fifoBytes)
    : bus_(bus), base_(basePort), fifoBytes_(fifoBytes), block_(kBlockBytes) {}

void SoundDsp::OfferReplyWhenDue() {
  if (regs_.replyPending && bus_.AccessCount() >= regs_.replyAtAccess) {
    regs_.replyPending = false;
    regs_.readData = kResetReply;
    regs_.dataReady = true;
  }
}

bool SoundDsp::StartingUp() {
  OfferReplyWhenDue();
  return regs_.inReset || regs_.replyPending;
}

uint8_t SoundDsp::Read(uint16_t port) {
  switch (port - base_) {
    case kReadDataOffset:
      OfferReplyWhenDue();
      regs_.dataReady = false;
      return regs_.readData;
    case kWriteOffset: {
      bool busy = StartingUp() || bus_.AccessCount() <= regs_.busyThroughAccess;
      return busy ? kBitSet : kBitClear;
    }
    case kReadStatusOffset: OfferReplyWhenDue(); return regs_.dataReady ? kBitSet : kBitClear;
    default: return 0xFF;
  }
}

void SoundDsp::Write(uint16_t port, uint8_t value) {
  switch (port - base_) {
    case kResetOffset:
      if ((value & 1) != 0) {
        EndOutput();
        regs_ = {};
        regs_.inReset = true;
      } else if (regs_.inReset) {
        regs_.inReset = false;
        regs_.replyPending = true;
        regs_.replyAtAccess = bus_.AccessCount() + kResetReplyAccesses;
      }
      return;
    case kWriteOffset:
      // A DSP in reset, or still starting up, takes nothing.
      if (StartingUp()) return;
      regs_.busyThroughAccess = bus_.AccessCount() + kBusyAccesses;
      TakeByte(value);
      return;
    default: return;
  }
}

void SoundDsp::TakeByte(uint8_t value) {
  if (regs_.argumentsLeft == 0) {
    RunCommand(value);
    return;
  }
  --regs_.argumentsLeft;
  switch (regs_.command) {
    case command::kTimeConstant: regs_.timeConstant = value; break;
    case command::kBlockLength:
      if (regs_.argumentsLeft == 1) {
        regs_.firstArgument = value;
      } else {
        regs_.blockLength = static_cast<uint16_t>(regs_.firstArgument | value << 8);
      }
      break;
    default: break;
  }
}

void SoundDsp::RunCommand(uint8_t value) {
  regs_.command = value;
  switch (value) {
    case command::kTimeConstant: regs_.argumentsLeft = 1; break;
    case command::kBlockLength: regs_.argumentsLeft = 2; break;
    case command::kSpeakerOn: regs_.speakerOn = true; break;
    case command::kSpeakerOff: regs_.speakerOn = false; break;
    case command::kAutoInitOutput8: StartOutput(); break;
    default: break;  // commands this card does not know are ignored
  }
}

void SoundDsp::StartOutput() {
  output_ = {};
  output_.playing = true;
  output_.startNs = bus_.Time().Now();
  output_.periodNs = (256 - regs_.timeConstant) * int64_t{1000};
  output_.nextByteNs = output_.startNs + output_.periodNs;
  sinksStopped_ = false;
  // The rate is the card's to tell: its sinks know it from here, not from a constant.
  for (CardSink* sink : sinks_) sink->Start(1e9 / static_cast<double>(output_.periodNs));
}

// The card fetches a FIFO-full at a time, when the first byte of it is due to play:
// the DMA count then moves in steps of kFifoBytes, which lets a program polling it
// be woken once per step instead of once per byte. A FIFO of 1 takes byte by byte.
void SoundDsp::Advance(int64_t nowNs) {
  if (!output_.playing || nowNs < output_.nextByteNs) return;
  int64_t due = (nowNs - output_.startNs) / output_.periodNs;
  int64_t fetched = (due + fifoBytes_ - 1) / fifoBytes_ * fifoBytes_;
  Play(static_cast<size_t>(fetched - output_.taken));
  output_.taken = fetched;
  output_.nextByteNs = output_.startNs + (fetched + 1) * output_.periodNs;
}

// Bytes that the channel does not give (it is masked) are simply not played.
void SoundDsp::Play(size_t count) {
  while (count > 0) {
    size_t wanted = std::min(count, block_.size());
    size_t got = bus_.DmaRead(kDmaChannel, std::span(block_.data(), wanted));
    if (got > 0) {
      if (!regs_.speakerOn) std::fill_n(block_.begin(), got, kSilence);
      std::span<const uint8_t> bytes(block_.data(), got);
      for (CardSink* sink : sinks_) sink->Play(bytes);
    }
    if (got < wanted) return;  // a masked channel stays masked until the next port write
    count -= wanted;
  }
}

void SoundDsp::EndOutput() {
  if (!output_.playing) return;
  output_ = {};
  StopSinks();
}

void SoundDsp::StopSinks() {
  if (sinksStopped_) return;
  sinksStopped_ = true;
  for (CardSink* sink : sinks_) sink->Stop();
}

void SoundDsp::PowerOff() {
  Advance(bus_.Time().Now());
  output_ = {};
  StopSinks();
  bus_.Reschedule();
}

}  // namespace emesig
