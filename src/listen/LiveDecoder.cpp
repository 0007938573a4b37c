#include "listen/LiveDecoder.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/ChipFilter.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CarrierTracker.h"

namespace emesig::listen {

using dsp::Complex;

namespace {

// The baseband a step decodes ends this far behind what was heard, so the filters'
// own delay never decides what a step sees: the same audio gives the same steps
// however it arrived.
constexpr double kFilterLagSeconds = 0.15;
// How much baseband a pre-lock look at the stage on the air takes.
constexpr double kStageLookSeconds = 4;
// Baseband kept beyond the longest look (a window or a stage look): more than the
// filter lag, so a look never runs off the front of what is kept.
constexpr double kHistoryMarginSeconds = 1;
// Two characters are never closer than this (lead-in to lead-in): one told again is skipped.
constexpr double kSameCharacterSeconds = 2.0;
// A window with fewer chips than four codes holds no whole bit with its neighbours
// either side, so nothing in it could be decided.
constexpr int kMinWindowCodes = 4;
// The slowest pattern a stage is told by reverses every 64 chips: a shorter look
// cannot show it.
constexpr int kMinStageLookChips = 64;
// The stage look tries grids a quarter chip apart: one of them is within an eighth
// of a chip of the true grid.
constexpr int kStageGridsPerChip = 4;
// The level's floor, −120 dBFS, the status' own before anything is heard.
constexpr double kSilentPower = 1e-12;
// A measured noise variance is never taken below this, so a noiseless input (a
// model signal) divides by no zero.
constexpr double kLeastNoiseVariance = 1e-30;

int MarginChips(const dsp::TrackingPlan& plan) {
  return plan.combining == dsp::Combining::Coherent ? plan.referenceHalfChips : plan.blockChips;
}

// Chips from a character's lead-in to one past its parity bit's code.
int64_t CharacterChips(const std::string& bits) {
  int64_t chips = dsp::kLeadInChips;
  for (char b : bits) chips += dsp::kCodeLength + (b == '1' ? dsp::kOneBitDelayChips : 0);
  return chips;
}

// The lock an acquisition's result gives, its stretch starting at audio time `start`.
Lock LockFrom(const dsp::ReceiverResult& result, double start) {
  Lock lock;
  lock.carrierHz = result.carrierHz;
  lock.driftHzPerSec = result.carrier.driftHzPerSec;
  lock.refSeconds = start;
  lock.resolutionHz = result.carrier.resolutionHz;
  lock.timeScale = result.timeScale;
  lock.chipZero = (start + result.chipOffsetSeconds) * dsp::kBasebandRate;
  lock.plan = result.tracking;
  lock.chipNoise = dsp::kBasebandPerChip * std::max(result.carrier.noiseVariance, kLeastNoiseVariance);
  return lock;
}

template <typename T>
void KeepLast(std::deque<T>& history, size_t keep) {
  if (history.size() > keep) history.erase(history.begin(), history.end() - static_cast<long>(keep));
}

}  // namespace

LiveDecoder::LiveDecoder(const LiveSettings& settings, double rate)
    : settings_(settings), rate_(rate), front_(rate), window_(settings.receiver) {
  nextStep_ = settings_.updateSeconds;
  nextAcquire_ = settings_.firstAcquireSeconds;
}

void LiveDecoder::Push(std::span<const float> samples, std::vector<LiveEvent>& events) {
  // Steps fall on fixed audio times, whatever the blocks the audio came in.
  while (!samples.empty()) {
    auto due = static_cast<int64_t>(std::ceil(nextStep_ * rate_));
    size_t take = std::min(samples.size(), static_cast<size_t>(std::max<int64_t>(due - Frames(), 1)));
    Hear(samples.first(take));
    samples = samples.subspan(take);
    if (Frames() >= due) {
      Step(events);
      nextStep_ += settings_.updateSeconds;
    }
  }
}

void LiveDecoder::Hear(std::span<const float> block) {
  for (float s : block) {
    const double v = dsp::SaneSample(s);
    levelSum_ += v * v;
  }
  levelCount_ += static_cast<int64_t>(block.size());
  front_.Push(block);
  fresh_.clear();
  front_.Take(fresh_);
  baseband_.insert(baseband_.end(), fresh_.begin(), fresh_.end());
  const double keepSeconds =
      std::max({settings_.acquireSeconds, settings_.windowSeconds, kStageLookSeconds}) +
      kHistoryMarginSeconds;
  const size_t before = baseband_.size();
  KeepLast(baseband_, static_cast<size_t>(keepSeconds * dsp::kBasebandRate));
  basebandBase_ += static_cast<int64_t>(before - baseband_.size());
}

std::vector<Complex> LiveDecoder::RecentBaseband(double seconds) const {
  auto count = std::min(baseband_.size(), static_cast<size_t>(seconds * dsp::kBasebandRate));
  return std::vector<Complex>(baseband_.end() - static_cast<long>(count), baseband_.end());
}

void LiveDecoder::Step(std::vector<LiveEvent>& events) {
  status_.seconds = Now();
  if (levelCount_ > 0)
    status_.levelDbfs = 10 * std::log10(std::max(levelSum_ / static_cast<double>(levelCount_), kSilentPower));
  levelSum_ = 0;
  levelCount_ = 0;
  if (lock_) {
    Track(events);
  } else if (Now() >= nextAcquire_) {
    Acquire(events);
    nextAcquire_ = Now() + settings_.acquireEverySeconds;
  } else if (status_.state == LiveStatus::State::Carrier) {
    // Between acquisitions the line found is watched for the stage on the air.
    WatchStage(line_, lineStart_, events);
  }
}

void LiveDecoder::Acquire(std::vector<LiveEvent>& events) {
  const std::optional<Acquisition> run = RunReceiver();
  if (!run) return;
  const bool wasSearching = status_.state == LiveStatus::State::Searching;
  if (run->result.signalFound)
    TakeLock(*run, wasSearching, events);
  else
    HearLine(*run, wasSearching, events);
}

std::optional<LiveDecoder::Acquisition> LiveDecoder::RunReceiver() const {
  // After a lost lock only what came since the last character is looked at, so the
  // stretch that held the lock is not found again.
  const double from = std::max(Now() - settings_.acquireSeconds, acquireFrom_);
  const int64_t first = std::max(basebandBase_, static_cast<int64_t>(std::ceil(from * dsp::kBasebandRate)));
  Acquisition run;
  run.start = static_cast<double>(first) / dsp::kBasebandRate;
  // The stretch is measured in audio heard: the front end's own delay does not put
  // an acquisition off.
  if (first >= BasebandEnd() || Now() - run.start < settings_.firstAcquireSeconds) return std::nullopt;
  std::vector<Complex> stretch(baseband_.begin() + (first - basebandBase_), baseband_.end());
  dsp::Receiver receiver(settings_.receiver, rate_, std::move(stretch));
  dsp::Progress quiet(false);
  run.result = receiver.Finish(quiet);
  return run;
}

void LiveDecoder::HearLine(const Acquisition& run, bool wasSearching, std::vector<LiveEvent>& events) {
  const dsp::ReceiverResult& result = run.result;
  if (result.linesHeard == 0) {
    status_.state = LiveStatus::State::Searching;
    return;
  }
  status_.state = LiveStatus::State::Carrier;
  status_.carrierHz = result.carrierHz + result.carrier.driftHzPerSec * (Now() - run.start);
  status_.driftHzPerMin = result.driftHzPerMin;
  status_.cn0DbHz = result.carrier.carrierToNoiseDbHz;
  status_.cn0Known = true;
  if (wasSearching) TellLine(LiveEvent::Kind::Carrier, events);
  line_ = result.carrier;
  lineStart_ = run.start;
  WatchStage(line_, lineStart_, events);
}

void LiveDecoder::TakeLock(const Acquisition& run, bool wasSearching, std::vector<LiveEvent>& events) {
  const dsp::ReceiverResult& result = run.result;
  lock_ = LockFrom(result, run.start);
  status_.state = LiveStatus::State::Locked;
  status_.carrierHz = lock_->CarrierAt(Now());
  status_.driftHzPerMin = result.driftHzPerMin;
  if (result.levelsKnown) {
    status_.cn0DbHz = result.cn0DbHz;
    status_.cn0Known = true;
  }
  if (wasSearching) TellLine(LiveEvent::Kind::Carrier, events);
  for (const dsp::StageSpan& s : result.stages) TellStage(s.stage, run.start + s.beginSeconds, events);
  TellSettled(run, events);
  lastCharacterSeconds_ = Now();
}

void LiveDecoder::TellSettled(const Acquisition& run, std::vector<LiveEvent>& events) {
  // The characters the whole stretch decides, but the last ones, which the next
  // steps see with more audio after them.
  const Lock& lock = *lock_;
  const double perChip = lock.SamplesPerChip();
  const double lastFinal =
      (Now() - kFilterLagSeconds) * dsp::kBasebandRate - MarginChips(lock.plan) * perChip;
  for (dsp::CharacterReport c : run.result.characters) {
    c.seconds += run.start;
    double lead = (c.seconds * dsp::kBasebandRate - lock.chipZero) / perChip;
    auto endChip = static_cast<int64_t>(std::lround(lead)) + CharacterChips(c.bits);
    if (lock.chipZero + static_cast<double>(endChip) * perChip > lastFinal) break;
    TellCharacter(c, events);
  }
}

void LiveDecoder::Track(std::vector<LiveEvent>& events) {
  Lock& lock = *lock_;
  const auto end = std::min(
      BasebandEnd(), static_cast<int64_t>(std::floor((Now() - kFilterLagSeconds) * dsp::kBasebandRate)));
  const auto first =
      std::max(basebandBase_, end - static_cast<int64_t>(settings_.windowSeconds * dsp::kBasebandRate));
  if (end - first < kMinWindowCodes * dsp::kCodeLength * dsp::kBasebandPerChip) return;
  std::vector<Complex> z(baseband_.begin() + (first - basebandBase_),
                         baseband_.begin() + (end - basebandBase_));
  TellWindow(window_.Decode(z, first, lock), events);
  status_.carrierHz = lock.CarrierAt(Now());
  status_.driftHzPerMin = lock.driftHzPerSec * 60;
  LoseLockIfQuiet(events);
}

void LiveDecoder::TellWindow(const WindowResult& result, std::vector<LiveEvent>& events) {
  const Lock& lock = *lock_;
  const int margin = MarginChips(lock.plan);
  const double perChip = lock.SamplesPerChip();
  for (const WindowCharacter& w : result.characters) {
    const dsp::DecodedCharacter& c = w.decoded;
    if (c.leadInChip - result.firstChip < margin || c.endChip + margin > result.endChip) continue;
    dsp::CharacterReport r = dsp::ReportOf(c);
    r.seconds = (lock.chipZero + static_cast<double>(c.leadInChip) * perChip) / dsp::kBasebandRate;
    r.ebN0Db = w.ebN0 > 0 ? 10 * std::log10(w.ebN0) : 0;
    TellCharacter(r, events);
  }
  if (result.levelsKnown) {
    status_.cn0DbHz = result.cn0DbHz;
    status_.cn0Known = true;
  }
}

void LiveDecoder::LoseLockIfQuiet(std::vector<LiveEvent>& events) {
  if (Now() - lastCharacterSeconds_ <= settings_.lostSeconds) return;
  TellLine(LiveEvent::Kind::Lost, events);
  lock_.reset();
  acquireFrom_ = lastCharacterSeconds_;
  status_.state = LiveStatus::State::Searching;
  status_.stage.reset();
  status_.cn0Known = false;
  nextAcquire_ = Now();
}

void LiveDecoder::WatchStage(const dsp::CarrierEstimate& carrier, double windowStart,
                             std::vector<LiveEvent>& events) {
  const auto count = std::min(baseband_.size(), static_cast<size_t>(kStageLookSeconds * dsp::kBasebandRate));
  if (count < kMinStageLookChips * dsp::kBasebandPerChip) return;
  std::vector<Complex> z(baseband_.end() - static_cast<long>(count), baseband_.end());
  const double start = static_cast<double>(BasebandEnd() - static_cast<int64_t>(count)) / dsp::kBasebandRate;
  const double hz = carrier.frequencyHz + carrier.driftHzPerSec * (start - windowStart);
  dsp::RemoveCarrierLine(z, hz - dsp::kNominalCarrier, carrier.driftHzPerSec);
  // A grid half a chip off hides the reversals every chip, never makes them up:
  // the highest stage any grid shows is the one on the air.
  std::optional<dsp::StageSpan> onAir;
  for (int offset = 0; offset < dsp::kBasebandPerChip; offset += dsp::kBasebandPerChip / kStageGridsPerChip) {
    std::vector<Complex> chips = dsp::IntegrateChips(z, offset);
    dsp::StageInput input;
    input.chips = &chips;
    input.chipNoise = dsp::kBasebandPerChip * std::max(carrier.noiseVariance, kLeastNoiseVariance);
    input.firstChipSeconds = start + offset / dsp::kBasebandRate;
    std::vector<dsp::StageSpan> spans = dsp::DetectStages(input);
    if (!spans.empty() && (!onAir || spans.back().stage > onAir->stage)) onAir = spans.back();
  }
  // The keying's start looks like the sine to these patterns: before the code is heard
  // the sequence is only followed forwards.
  if (onAir && (!status_.stage || onAir->stage > *status_.stage))
    TellStage(onAir->stage, onAir->beginSeconds, events);
}

void LiveDecoder::TellLine(LiveEvent::Kind kind, std::vector<LiveEvent>& events) {
  LiveEvent e;
  e.kind = kind;
  e.heardSeconds = e.atSeconds = Now();
  e.carrierHz = status_.carrierHz;
  e.driftHzPerMin = status_.driftHzPerMin;
  events.push_back(e);
}

void LiveDecoder::TellStage(dsp::Stage stage, double at, std::vector<LiveEvent>& events) {
  if (status_.stage == stage) return;
  // A span that began before the stage last told is an old one, seen again.
  if (status_.stage && at + kSameCharacterSeconds / 4 < lastStageAt_) return;
  status_.stage = stage;
  lastStageAt_ = at;
  LiveEvent e;
  e.kind = LiveEvent::Kind::Stage;
  e.heardSeconds = Now();
  e.atSeconds = at;
  e.stage = stage;
  e.carrierHz = status_.carrierHz;
  e.driftHzPerMin = status_.driftHzPerMin;
  events.push_back(e);
}

void LiveDecoder::TellCharacter(const dsp::CharacterReport& character, std::vector<LiveEvent>& events) {
  if (lastCharacterAt_ >= 0 && character.seconds < lastCharacterAt_ + kSameCharacterSeconds) return;
  lastCharacterSeconds_ = Now();
  lastCharacterAt_ = character.seconds;
  if (status_.stage != dsp::Stage::Keying) TellStage(dsp::Stage::Keying, character.seconds, events);
  LiveEvent e;
  e.kind = LiveEvent::Kind::Character;
  e.heardSeconds = Now();
  e.atSeconds = character.seconds;
  e.character = character;
  e.carrierHz = status_.carrierHz;
  e.driftHzPerMin = status_.driftHzPerMin;
  events.push_back(e);
}

}  // namespace emesig::listen
