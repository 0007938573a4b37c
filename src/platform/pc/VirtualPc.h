#pragma once
// The PC the program runs on. It owns every device: bus, memory, DMA controller, the
// card when one is fitted, text screen and keyboard, and powers them off in one place.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "control/ConsoleDevice.h"
#include "hardware/PortBus.h"
#include "platform/pc/Bus.h"
#include "platform/pc/CardSink.h"
#include "platform/pc/Dma8237.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Memory.h"
#include "platform/pc/RingLapWatch.h"
#include "platform/pc/ScreenView.h"
#include "platform/pc/SoundDsp.h"
#include "platform/pc/TextScreen.h"
#include "platform/pc/TimeBase.h"

namespace emesig {

// Exit code of a run whose card played a part of the ring the program had not rewritten.
inline constexpr int kExitRingLapped = 7;

struct PcConfig {
  // Physical address of SampleBuffer[0]; the buffer must end below 0xA0000.
  uint32_t bufferAddress = 0x16080;
  // The card's base port; nothing for a PC without a card.
  std::optional<uint16_t> cardPort = 0x220;
  // Bytes the card takes from DMA in one burst.
  int64_t cardFifoBytes = SoundDsp::kFifoBytes;
  // Keys pressed on the bus clock, besides any a view hands over.
  std::vector<ScriptedKey> keys;
  // With a key script and nothing else to press keys, a run whose script is spent
  // ends this long (bus time) after its last key: it would wait for ever.
  bool endWhenScriptSpent = false;
  int64_t spentScriptGraceNs = 10'000'000'000;
  // Real time: a key test idles only a program that is waiting: one that tested the
  // keyboard again without writing a segment while the card stood still. The
  // program tests the keyboard before every segment it writes, so idling each test holds
  // a writer to one segment per look at a clock that moves in the sound server's steps;
  // a step longer than a chip then leaves it behind for good, until the card laps it.
  // Virtual time idles every test.
  bool idleOnlyWhileWaiting = false;
};

class VirtualPc final : public PortBus, public ConsoleDevice {
 public:
  VirtualPc(const PcConfig& config, TimeBase& time);
  ~VirtualPc() override { PowerOff(); }
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  // Every byte the card plays goes to sink as well; sink must outlive the PC. A PC
  // without a card plays nothing, so its sinks hear nothing at all.
  void AddCardSink(CardSink& sink);
  // The run is over, however it ended: the card plays up to now and stops, and its
  // sinks are stopped once. Later calls do nothing.
  void PowerOff();

  // PortBus
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // ConsoleDevice
  void Clear() override;
  void SetWindow(int left, int top, int right, int bottom) override;
  void Write(std::string_view text) override;
  bool KeyWaiting() override;
  uint8_t TakeKey() override;

  void SetView(ScreenView* view) { view_ = view; }
  // Called on the program thread when Ctrl+Z asks the run to stop (with a host that
  // catches it): it tidies up, stops the process, and picks up again once continued.
  void SetStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }
  // Hands this PC's ports, console and the memory that holds SampleBuffer to the program.
  void Install();

  const TextScreen& Screen() const { return screen_; }
  // Times the card lapped the program: it played a part of the ring the program, writing
  // a stage, had not rewritten since the card's last pass (a wrong signal).
  uint64_t RingLaps() const { return lapWatch_.Laps(); }
  // Called on the program thread at each lap, as the program next looks at the card.
  void OnRingLapped(std::function<void()> lapped) { onLapped_ = std::move(lapped); }

 private:
  void CheckHostSignals();
  void ShowScreen();
  void PollKeyboard();
  // Whether the program, testing the keyboard now, can only be waiting: the card and
  // the program's write position (its own variable, seen as a debugger sees it) both
  // stood still over its last tests.
  bool Waiting();

  PcConfig config_;
  TimeBase& time_;
  Bus bus_;
  Memory memory_;
  Dma8237 dma_{memory_};
  std::optional<SoundDsp> card_;
  TextScreen screen_;
  Keyboard keyboard_;
  ScreenView* view_ = nullptr;
  std::function<void()> stopHandler_;
  RingLapWatch lapWatch_;
  std::function<void()> onLapped_;
  uint64_t cardAtLastTest_ = 0;
  int16_t writePosAtLastTest_ = -1;
  int testsWhileCardStill_ = 0;
  bool poweredOff_ = false;
  uint64_t shownVersion_ = ~uint64_t{0};
};

// A real-mode address for a physical one: the offset kept below 16.
FarPointer NormalizedAddress(uint32_t physical);

}  // namespace emesig
