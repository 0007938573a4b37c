/*
 * Stands in for the port bus. Each In answers from a reader function if the port has one, else
 * from the port's queued values, else from its default, else with 0xFF. Every In and Out is
 * appended to one log in order, and the query methods filter that log by port.
 */
#include "support/ScriptedBus.h"

namespace emesig::test {

void ScriptedBus::QueueReads(uint16_t port, std::vector<uint8_t> values) {
  // operator[] creates the queue on first use, and calls append to it, so repeated calls extend
  // the script.
  auto& queue = queued_[port];
  queue.insert(queue.end(), values.begin(), values.end());
}

uint8_t ScriptedBus::In(uint16_t port) {
  uint8_t value = 0xFF;
  if (auto reader = readers_.find(port); reader != readers_.end()) {
    value = reader->second();
  } else if (auto queue = queued_.find(port); queue != queued_.end() && !queue->second.empty()) {
    value = queue->second.front();
    queue->second.pop_front();
  } else if (auto fallback = defaults_.find(port); fallback != defaults_.end()) {
    value = fallback->second;
  }
  // Logs the value actually returned, so tests see what the program was given.
  log_.push_back(Read(port, value));
  return value;
}

void ScriptedBus::Out(uint16_t port, uint8_t value) { log_.push_back(Wrote(port, value)); }

std::vector<PortAccess> ScriptedBus::AccessesTo(uint16_t port) const {
  std::vector<PortAccess> result;
  for (const PortAccess& access : log_) {
    if (access.port == port) result.push_back(access);
  }
  return result;
}

std::vector<uint8_t> ScriptedBus::WritesTo(uint16_t port) const {
  std::vector<uint8_t> result;
  for (const PortAccess& access : log_) {
    if (access.write && access.port == port) result.push_back(access.value);
  }
  return result;
}

int ScriptedBus::ReadCount(uint16_t port) const {
  int count = 0;
  // Each matching read adds true (1) to the count.
  for (const PortAccess& access : log_) count += (!access.write && access.port == port);
  return count;
}

}  // namespace emesig::test
