#include "support/TestConsole.h"

#include "state/ProgramExit.h"

namespace emesig::test {

bool TestConsole::KeyWaiting() {
  ++keyTests;
  if (beforeKeyTest) beforeKeyTest(keyTests);
  return !keys.empty();
}

uint8_t TestConsole::TakeKey() {
  // A test that lets the program wait for a key that never comes would hang.
  for (int tries = 0; keys.empty(); ++tries) {
    if (tries > 1'000'000) throw ProgramExit{99, "test console: TakeKey waited for ever"};
    KeyWaiting();
  }
  uint8_t code = keys.front();
  keys.pop_front();
  return code;
}

}  // namespace emesig::test
