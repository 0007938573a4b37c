#include "platform/pc/VirtualPc.h"

#include <algorithm>

#include "common/HostSignals.h"
#include "control/Console.h"
#include "platform/pc/HostStop.h"
#include "state/State.h"

namespace emesig {

FarPointer NormalizedAddress(uint32_t physical) {
  return FarPointer{static_cast<uint16_t>(physical >> 4), static_cast<uint16_t>(physical & 0xF)};
}

VirtualPc::VirtualPc(const PcConfig& config, TimeBase& time) : config_(config), time_(time), bus_(time) {
  bus_.Map(Dma8237::kFirstPort, Dma8237::kLastPort, dma_);
  bus_.Map(Dma8237::kFirstPagePort, Dma8237::kLastPagePort, dma_);
  bus_.AttachDma(dma_);
  if (config_.cardPort) {
    card_.emplace(bus_, *config_.cardPort, config_.cardFifoBytes);
    bus_.Map(card_->BasePort(), card_->LastPort(), *card_);
  }
  keyboard_.Schedule(std::move(config_.keys));
  bus_.Attach(keyboard_);
}

void VirtualPc::AddCardSink(CardSink& sink) {
  if (card_) card_->AddSink(sink);
}

void VirtualPc::PowerOff() {
  if (poweredOff_) return;
  poweredOff_ = true;
  if (card_) card_->PowerOff();
}

void VirtualPc::Install() {
  InstallPortBus(*this);
  PlaceSampleBuffer(memory_.At(config_.bufferAddress), NormalizedAddress(config_.bufferAddress));
  InstallConsole(*this);
}

void VirtualPc::CheckHostSignals() {
  if (HostSignals::TakeStopRequest()) {
    if (stopHandler_) {
      stopHandler_();
    } else {
      HostSignals::StopNow();
    }
  }
  if (int signal = HostSignals::Pending()) throw HostStop{kExitSignalBase + signal, {}};
}

uint8_t VirtualPc::In(uint16_t port) {
  CheckHostSignals();
  uint8_t value = bus_.In(port);
  // The program learns where the card plays only from this count.
  constexpr int kChannel = SoundDsp::kDmaChannel;
  if (port == Dma8237::CountPort(kChannel) &&
      lapWatch_.Looked(dma_.Transferred(kChannel), dma_.PassBytes(kChannel)) && onLapped_) {
    onLapped_();
  }
  return value;
}

void VirtualPc::Out(uint16_t port, uint8_t value) {
  CheckHostSignals();
  bus_.Out(port, value);
}

void VirtualPc::ShowScreen() {
  if (view_ != nullptr && screen_.Version() != shownVersion_) {
    shownVersion_ = screen_.Version();
    view_->Show(screen_);
  }
}

void VirtualPc::Clear() {
  screen_.Clear();
  ShowScreen();
}

void VirtualPc::SetWindow(int left, int top, int right, int bottom) {
  screen_.SetWindow(left, top, right, bottom);
  ShowScreen();
}

void VirtualPc::Write(std::string_view text) {
  screen_.Write(text);
  ShowScreen();
}

// Scripted keys come in with the devices' events; typed ones from the view.
void VirtualPc::PollKeyboard() {
  bus_.AdvanceDevices();
  if (view_ != nullptr) view_->PollKeys(keyboard_);
}

namespace {
// Key tests in a row, with the card standing still and no segment written between them,
// before the program counts as waiting. A writer tests the keyboard once before each
// segment and once more per character pair (with no segment between those two), so a
// writer behind the card is never idled: it catches up at once, as on the PC. A waiting
// program idles once two tests in a row found nothing moved (three tests per step of the
// clock, where counting tests alone took some 70), and sleeps to the next step.
constexpr int kTestsBeforeIdle = 2;
}  // namespace

bool VirtualPc::Waiting() {
  uint64_t card = dma_.Transferred(SoundDsp::kDmaChannel);
  bool still = card == cardAtLastTest_ && WritePos == writePosAtLastTest_;
  testsWhileCardStill_ = still ? testsWhileCardStill_ + 1 : 0;
  cardAtLastTest_ = card;
  writePosAtLastTest_ = WritePos;
  return testsWhileCardStill_ >= kTestsBeforeIdle;
}

bool VirtualPc::KeyWaiting() {
  CheckHostSignals();
  PollKeyboard();
  if (keyboard_.Waiting()) return true;

  // Nothing waits: let time pass, but no further than the next event of any device
  // or key, so a program watching a device sees every change it could have seen.
  int64_t until = bus_.NextEventNs();
  if (config_.endWhenScriptSpent && keyboard_.ScriptDone()) {
    int64_t deadline = keyboard_.LastScriptedNs() + config_.spentScriptGraceNs;
    if (time_.Now() >= deadline) {
      throw HostStop{kExitKeysExhausted,
                     "the key script is spent and nothing else can press a key; "
                     "add a last key to end the program"};
    }
    until = std::min(until, deadline);
  }
  // A program that is writing goes on at once, as on the PC; one that waits sleeps.
  if (!config_.idleOnlyWhileWaiting || Waiting()) time_.Idle(until);
  PollKeyboard();
  return keyboard_.Waiting();
}

uint8_t VirtualPc::TakeKey() {
  while (!KeyWaiting()) {
  }
  lapWatch_.Forget();  // a key moves the program on to its next stage
  return keyboard_.Take();
}

}  // namespace emesig
