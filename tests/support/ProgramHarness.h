#pragma once
// Runs the program's procedures against a scripted bus and a test console.
#include <gtest/gtest.h>

#include <functional>

#include "hardware/PortAccess.h"
#include "state/ProgramExit.h"
#include "state/State.h"
#include "support/ScriptedBus.h"
#include "support/TestConsole.h"

namespace emesig::test {

// Runs body, which is expected to end the program; returns how it ended.
inline ProgramExit ExpectProgramEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  ADD_FAILURE() << "the program did not end";
  return ProgramExit{-1, "did not end"};
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    InstallPortBus(bus);
    PlaceSampleBuffer(bus.storage, ScriptedBus::kStorageAddress);
    InstallConsole(console);
  }

  static ProgramExit ExpectEnd(const std::function<void()>& body) { return ExpectProgramEnd(body); }

  ScriptedBus bus;
  TestConsole console;
};

}  // namespace emesig::test
