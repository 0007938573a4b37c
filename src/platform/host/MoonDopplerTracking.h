#pragma once
// The rig's dial kept on the Moon's Doppler through rigctld while a station runs:
// the transmitter's dial for the generator, the receiver's for the live decoder,
// set once a second in whole Hz for the wall clock's UTC, each setting told.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "moon/DopplerDial.h"
#include "platform/host/FrequencyTracker.h"
#include "platform/host/PttConfig.h"
#include "platform/host/RigFrequencyLink.h"

namespace emesig {

struct DopplerTrackingConfig {
  PttConfig rig;         // rigctld's address and bounds, as for PTT
  bool split = false;    // the transmit dial is split's second VFO
  moon::PathQuery path;  // the stations and the band; its moment is unused
  moon::TrackMode mode = moon::TrackMode::kFull;
  bool atTx = true;  // which end this station is: the dial it keeps
  // The moment whose Doppler the dial holds at a given moment (the moment itself when
  // unset): a schedule's mid-period value for a rig that cannot move while transmitting.
  std::function<std::chrono::system_clock::time_point(std::chrono::system_clock::time_point)> heldMoment;
};

// The options as given (mode "" for none): checked, or std::invalid_argument with
// the reason. `rig` is a PTT target (rigctld[:HOST[:PORT]]).
std::optional<DopplerTrackingConfig> ParseDopplerTracking(const std::string& mode, const std::string& tx,
                                                          const std::string& rx, double mhz,
                                                          const std::string& rig, bool split, bool atTx);

// The UTC instant of a wall-clock moment.
moon::UtcInstant UtcOfWallClock(std::chrono::system_clock::time_point t);

class MoonDopplerTracking {
 public:
  MoonDopplerTracking(const DopplerTrackingConfig& config, FrequencyTracker::Tell tell);
  ~MoonDopplerTracking() { Stop(); }
  // The first setting is made here, so a rig that cannot be reached is found at
  // the start: "" or the trouble; then once a second until Stop.
  std::string Start();
  void Stop() { tracker_.Stop(); }

 private:
  DopplerTrackingConfig config_;
  RigFrequencyLink link_;
  FrequencyTracker tracker_;
};

}  // namespace emesig
