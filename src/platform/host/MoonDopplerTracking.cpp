/*
 * Turns the command-line options into a tracking config and drives a FrequencyTracker whose target
 * is the Moon's Doppler dial frequency at the wall clock's UTC. The target lambda reads config_,
 * which is declared before tracker_ and so is built first. Start takes one step on the calling
 * thread before starting the loop, so an unreachable rig is reported at once.
 */
#include "platform/host/MoonDopplerTracking.h"

#include <stdexcept>

namespace emesig {

namespace {

// The Julian date of 1970-01-01 00:00 UTC, the system clock's epoch.
constexpr double kUnixEpochJulianDate = 2440587.5;

}  // namespace

std::optional<DopplerTrackingConfig> ParseDopplerTracking(const std::string& mode, const std::string& tx,
                                                          const std::string& rx, double mhz,
                                                          const std::string& rig, bool split, bool atTx) {
  if (mode.empty()) return std::nullopt;
  // Written as !(mhz > 0) so that NaN is rejected as well as zero and negatives.
  if (tx.empty() || !(mhz > 0)) throw std::invalid_argument("--track-doppler needs --tx and --mhz");
  DopplerTrackingConfig config;
  try {
    config.mode = moon::ParseTrackMode(mode);
    config.path.tx = moon::ParseLocator(tx);
    if (!rx.empty()) config.path.rx = moon::ParseLocator(rx);
  } catch (const moon::MoonInputError& e) {
    throw std::invalid_argument(e.what());
  }
  config.path.mhz = mhz;
  config.rig = ParsePttTarget(rig.empty() ? "rigctld" : rig);
  config.split = split;
  config.atTx = atTx;
  return config;
}

moon::UtcInstant UtcOfWallClock(std::chrono::system_clock::time_point t) {
  double seconds = std::chrono::duration<double>(t.time_since_epoch()).count();
  // Splits into whole days and a fraction of a day; floor keeps the fraction in [0, 1) even before
  // the epoch. Example: 90000 s gives days 1, date 2440588.5 and fraction 0.0417.
  double days = std::floor(seconds / 86400.0);
  return {kUnixEpochJulianDate + days, (seconds - days * 86400.0) / 86400.0};
}

MoonDopplerTracking::MoonDopplerTracking(const DopplerTrackingConfig& config, FrequencyTracker::Tell tell)
    : config_(config),
      link_(config.rig, config.split),
      tracker_(
          link_, config.atTx ? RigDial::kTransmit : RigDial::kReceive,
          [this](FrequencyTracker::Clock::time_point now) {
            // A held moment makes the dial keep one moment's Doppler, such as a schedule's
            // mid-period value.
            if (config_.heldMoment) now = config_.heldMoment(now);
            moon::DialFrequencies dials =
                moon::DialsAt(config_.path, config_.atTx, config_.mode, UtcOfWallClock(now));
            return config_.atTx ? dials.txHz : dials.rxHz;
          },
          std::move(tell)) {}

std::string MoonDopplerTracking::Start() {
  if (std::string trouble = tracker_.Step(FrequencyTracker::Clock::now()); !trouble.empty()) return trouble;
  tracker_.Start();
  return {};
}

}  // namespace emesig
