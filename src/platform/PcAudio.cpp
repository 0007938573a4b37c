/*
 * Maps the DMA controller's ports onto the PC's bus and, given a card port, the card's too.
 * Shutdown either powers the card off or, with no card, stops each sink itself.
 */
#include "platform/PcAudio.h"

namespace emesig {

PcAudio::PcAudio(VirtualPc& pc, std::optional<uint16_t> cardPort) : dma_(pc.Ram()) {
  Bus& bus = pc.Ports();
  bus.Map(Dma8237::kFirstPort, Dma8237::kLastPort, dma_);
  bus.Map(Dma8237::kFirstPagePort, Dma8237::kLastPagePort, dma_);
  bus.AttachDma(dma_);
  if (cardPort) {
    dsp_.emplace(bus, *cardPort);
    bus.Map(dsp_->BasePort(), dsp_->LastPort(), *dsp_);
  }
}

void PcAudio::AddSink(CardSink& sink) {
  sinks_.push_back(&sink);
  if (dsp_) dsp_->AddSink(sink);
}

void PcAudio::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (dsp_) {
    dsp_->PowerOff();
  } else {
    for (CardSink* sink : sinks_) sink->Stop();
  }
}

}  // namespace emesig
