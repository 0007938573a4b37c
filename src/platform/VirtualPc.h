#pragma once
// The PC the program runs on: bus, memory, devices, text screen and keyboard.
#include <cstdint>
#include <string>

#include "control/ConsoleDevice.h"
#include "hardware/PortBus.h"
#include "platform/Bus.h"
#include "platform/Keyboard.h"
#include "platform/Memory.h"
#include "platform/ScreenView.h"
#include "platform/TextScreen.h"
#include "platform/TimeBase.h"

namespace emesig {

struct PcConfig {
  // Physical address of SampleBuffer[0]; the buffer must end below 0xA0000.
  uint32_t bufferAddress = 0x16080;
  // With a key script and nothing else to press keys, a run whose script is spent
  // ends this long (bus time) after its last key: it would wait for ever.
  bool endWhenScriptSpent = false;
  int64_t spentScriptGraceNs = 10'000'000'000;
};

class VirtualPc final : public PortBus, public ConsoleDevice {
 public:
  VirtualPc(const PcConfig& config, TimeBase& time, Keyboard& keyboard);

  // PortBus
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  FarPointer SampleBufferAddress() const override { return bufferAddress_; }

  // ConsoleDevice
  void Clear() override;
  void SetWindow(int left, int top, int right, int bottom) override;
  void Write(std::string_view text) override;
  bool KeyWaiting() override;
  uint8_t TakeKey() override;

  void SetView(ScreenView* view) { view_ = view; }
  // Hands SampleBuffer and this PC's ports and console to the program.
  void Install();

  Bus& Ports() { return bus_; }
  Memory& Ram() { return memory_; }
  TextScreen& Screen() { return screen_; }
  TimeBase& Time() { return time_; }

 private:
  void CheckHostSignals() const;
  void ShowScreen();
  void PollKeyboard();

  PcConfig config_;
  TimeBase& time_;
  Keyboard& keyboard_;
  Bus bus_;
  Memory memory_;
  TextScreen screen_;
  ScreenView* view_ = nullptr;
  FarPointer bufferAddress_;
  uint64_t consoleWrites_ = 0;
  uint64_t activityAtLastKeyTest_ = 0;
  uint64_t shownVersion_ = ~uint64_t{0};
};

// A real-mode address for a physical one: the offset kept below 16.
FarPointer NormalizedAddress(uint32_t physical);

}  // namespace emesig
