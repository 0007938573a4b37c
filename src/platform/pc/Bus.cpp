/*
 * Routes each port read and write to the newest device mapped over the port, and keeps one cached
 * earliest-event time for every mapped device and attached source. It advances them all only once
 * that time is due, then asks them all again for the next.
 */
#include "platform/pc/Bus.h"

#include <algorithm>

namespace emesig {

void Bus::Map(uint16_t first, uint16_t last, Device& device) {
  // Inserting at the front lets a later map shadow an earlier one, because Owner returns the first
  // range that holds the port.
  ranges_.insert(ranges_.begin(), Range{first, last, &device});
  Attach(device);
}

void Bus::Attach(EventSource& source) {
  // A source attached twice stays in the list once, so a mapped device given more ranges is still
  // advanced once per pass.
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
    sources_.push_back(&source);
  }
  Reschedule();
}

Device* Bus::Owner(uint16_t port) const {
  for (const Range& range : ranges_) {
    if (port >= range.first && port <= range.last) return range.device;
  }
  return nullptr;
}

void Bus::AdvanceDevices() {
  int64_t now = time_.Now();
  // With nothing pending, nextEventNs_ is kNeverNs and every access returns here.
  if (now < nextEventNs_) return;
  for (EventSource* source : sources_) source->Advance(now);
  Reschedule();
}

void Bus::Reschedule() {
  int64_t next = kNeverNs;
  for (const EventSource* source : sources_) next = std::min(next, source->NextEventNs());
  nextEventNs_ = next;
}

uint8_t Bus::In(uint16_t port) {
  ++accesses_;
  time_.OnPortAccess();
  AdvanceDevices();
  Device* device = Owner(port);
  return device ? device->Read(port) : 0xFF;
}

void Bus::Out(uint16_t port, uint8_t value) {
  ++accesses_;
  time_.OnPortAccess();
  AdvanceDevices();
  if (Device* device = Owner(port)) {
    device->Write(port, value);
    // The write may move the device's next event, so the horizon is asked again, but only when
    // some device took the write.
    Reschedule();
  }
}

}  // namespace emesig
