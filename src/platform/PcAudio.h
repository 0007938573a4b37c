#pragma once
// The PC's sound path: the DMA controller on the main board and, when fitted, the card.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/CardSink.h"
#include "platform/Dma8237.h"
#include "platform/SoundDsp.h"
#include "platform/VirtualPc.h"

namespace emesig {

class PcAudio {
 public:
  // Puts the controller on pc's bus, and the card at cardPort unless there is none.
  PcAudio(VirtualPc& pc, std::optional<uint16_t> cardPort);
  ~PcAudio() { Shutdown(); }
  PcAudio(const PcAudio&) = delete;
  PcAudio& operator=(const PcAudio&) = delete;

  // Every byte the card plays goes to sink as well; sink must outlive this object.
  void AddSink(CardSink& sink);
  // The run is over, however it ended: the card plays up to now and stops, and
  // every sink is stopped once. Later calls do nothing.
  void Shutdown();

  Dma8237& Dma() { return dma_; }
  // Nothing when the PC has no card.
  SoundDsp* Dsp() { return dsp_ ? &*dsp_ : nullptr; }

 private:
  Dma8237 dma_;
  std::optional<SoundDsp> dsp_;
  std::vector<CardSink*> sinks_;
  bool shutDown_ = false;
};

}  // namespace emesig
