/*
 * Serves as the program's port bus and console on one emulated PC. Port accesses and key tests
 * first turn a pending host signal into a ProgramExit with status 128 plus the signal. Console
 * output changes the text screen and redraws the view only when the screen's version differs from
 * the last one shown. Key tests advance devices and idle virtual time. How far that time may jump
 * depends on whether any port access or console write happened since the previous key test.
 */
#include "platform/VirtualPc.h"

#include <algorithm>

#include "control/Console.h"
#include "platform/HostSignals.h"
#include "state/ProgramExit.h"
#include "state/State.h"

namespace emesig {

// Physical 0x16080 gives segment 0x1608 and offset 0.
FarPointer NormalizedAddress(uint32_t physical) {
  return FarPointer{static_cast<uint16_t>(physical >> 4), static_cast<uint16_t>(physical & 0xF)};
}

VirtualPc::VirtualPc(const PcConfig& config, TimeBase& time, Keyboard& keyboard)
    : config_(config),
      time_(time),
      keyboard_(keyboard),
      bus_(time),
      bufferAddress_(NormalizedAddress(config.bufferAddress)) {}

void VirtualPc::Install() {
  InstallPortBus(*this, memory_.At(config_.bufferAddress));
  InstallConsole(*this);
}

void VirtualPc::CheckHostSignals() const {
  if (int signal = HostSignals::Pending()) throw ProgramExit{128 + signal, {}};
}

uint8_t VirtualPc::In(uint16_t port) {
  CheckHostSignals();
  return bus_.In(port);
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
  ++consoleWrites_;
  screen_.Clear();
  ShowScreen();
}

void VirtualPc::SetWindow(int left, int top, int right, int bottom) {
  ++consoleWrites_;
  screen_.SetWindow(left, top, right, bottom);
  ShowScreen();
}

void VirtualPc::Write(std::string_view text) {
  ++consoleWrites_;
  screen_.Write(text);
  ShowScreen();
}

void VirtualPc::PollKeyboard() {
  if (view_ != nullptr) view_->PollKeys(keyboard_);
  keyboard_.Poll(time_.Now());
}

bool VirtualPc::KeyWaiting() {
  CheckHostSignals();
  bus_.AdvanceDevices();
  PollKeyboard();
  if (keyboard_.Waiting()) return true;

  // Nothing waits: let time pass. Between two key tests with nothing else done (no
  // port access, no console output) the program can only be waiting for a key;
  // otherwise it may be watching a device, so time goes no further than its next event.
  int64_t until = keyboard_.NextScriptedNs();
  // Port accesses and console writes are summed into a single counter, so either kind of activity
  // limits the jump.
  uint64_t activity = bus_.AccessCount() + consoleWrites_;
  if (activity != activityAtLastKeyTest_) until = std::min(until, bus_.NextEventNs());
  activityAtLastKeyTest_ = activity;

  // With the default grace, a last key at 3 s of bus time ends the run at 13 s.
  if (config_.endWhenScriptSpent && keyboard_.ScriptDone()) {
    int64_t deadline = keyboard_.LastScriptedNs() + config_.spentScriptGraceNs;
    if (time_.Now() >= deadline) {
      throw ProgramExit{kExitKeysExhausted,
                        "the key script is spent and nothing else can press a key; "
                        "add a last key to end the program"};
    }
    // Idling stops at the deadline, so the next key test reaches it and throws.
    until = std::min(until, deadline);
  }
  time_.Idle(until);
  // Devices and keys are checked again after idling, so an event or key that became due by until
  // is seen in this same call.
  bus_.AdvanceDevices();
  PollKeyboard();
  return keyboard_.Waiting();
}

uint8_t VirtualPc::TakeKey() {
  // Each pass lets time advance, so the loop ends with a key or with a ProgramExit from a signal
  // or a spent script.
  while (!KeyWaiting()) {
  }
  return keyboard_.Take();
}

}  // namespace emesig
