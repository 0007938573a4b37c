/*
 * Decodes live from a sound input, or replays a file through that same live path, and lists the
 * sound inputs. Listen prepares the recording, the schedule and the Doppler tracking before the
 * input is opened, then builds a Session, and Capture feeds it 16-bit blocks. Session::Take
 * records each block, scales it to floats and silences the schedule's transmit periods, then hands
 * it to Push, which drives the live decoder and the optional deep search and sends their events to
 * a display: a terminal view or event lines on stdout. At the end, FinishDeep runs the search over
 * everything heard, unless a signal is pending, and Finish closes the display and the recording
 * and picks the exit code. Pending signals are polled through HostSignals between blocks and
 * inside long waits.
 */
#include "tools/emesig-rx/Listen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/HostSignals.h"
#include "common/WavStreamWriter.h"
#include "dsp/core/AudioFile.h"
#include "listen/EventLine.h"
#include "listen/EventLines.h"
#include "listen/LiveDeepSearch.h"
#include "listen/LiveView.h"
#include "listen/SoundInput.h"
#include "platform/host/MoonDopplerTracking.h"
#include "tools/CommandLine.h"

namespace emesig::listen {

namespace {

// The wait bound passed to each input.Take, so Capture's loop gets back to its signal and health
// checks at least this often.
constexpr int64_t kTakeTimeoutNs = 100'000'000;
// Bound on the wait for the sound server's list of inputs; a pending signal can cut it short
// through Signalled.
constexpr int64_t kListTimeoutNs = 2'000'000'000;
constexpr size_t kReplayBlock = 600;  // 50 ms at 12 kHz, as the server sends it
// Exit codes of a run, as in the tool's exit status: 0 when the code was heard (or the deep search
// detected it), 1 when not.
constexpr int kFound = 0, kNoSignal = 1;
// The recording takes each block as it comes, header and all: a kill loses at most one.
constexpr int64_t kRecordEveryBlock = 0;

// True once any caught signal is pending; polled between blocks and handed as the interrupt
// callback to ListSources, SoundInput::Open and the deep search.
bool Signalled() { return HostSignals::Pending() != 0; }

// Ctrl+C, SIGTERM and the like end a live run at the next block, in order (terminal
// restored, recording closed); a closed standard output is a failed write, told.
HostSignals CatchSignals() {
  HostSignals::IgnoreBrokenPipe();
  // Each caller keeps the returned object in a local for the whole run.
  return HostSignals();
}

// One tab-separated line per input: its name, its rate, its description, then "monitor" and
// "default" when they apply, e.g. "mic\t48000 Hz\tUSB mic\tdefault".
std::string SourceLine(const SoundSource& s) {
  return tools::Printable(s.name) + "\t" + std::to_string(s.rate) + " Hz\t" +
         tools::Printable(s.description) + (s.isMonitor ? "\tmonitor" : "") +
         (s.isDefault ? "\tdefault" : "");
}

// The decoder, its display and the recording, fed block by block.
class Session {
 public:
  // A view is asked for only on a terminal. If LiveView::Open gives none, event lines on stdout
  // take its place, and onView_ records which of the two is in use.
  Session(const char* tool, const ListenOptions& options, const dsp::ReceiverSettings& settings, double rate,
          bool view)
      : tool_(tool), options_(options), decoder_(Configure(settings), rate), rate_(rate) {
    if (view) display_ = LiveView::Open(options.audio, options.deep);
    onView_ = display_ != nullptr;
    if (!display_) display_ = std::make_unique<EventLines>(stdout);
    if (options.deep) deep_ = std::make_unique<LiveDeepSearch>(Configure(options), rate);
  }

  // Only the schedule's receive periods are decoded: what is heard before its start
  // and in own transmit periods reaches the decoder as silence, in its place in time.
  void FollowSchedule(const ScheduleConfig& config) {
    // The cursor's own lines go through Tell, so they land in the view or on stderr, like the
    // session's other notes.
    schedule_.emplace(config, [this](const std::string& line) { Tell(line); });
    Tell(schedule_->Plan().Describe());
  }

  // False once the run's length is reached.
  bool Take(std::span<const int16_t> samples) {
    // Samples left = duration × rate − heard. For example, 60 s at 12000 Hz is 720000; after
    // 719800 heard, a 600-sample block is cut to 200, and the next call returns false.
    if (options_.durationSeconds > 0) {
      auto left = static_cast<int64_t>(options_.durationSeconds * rate_) - heard_;
      if (left <= 0) return false;
      samples = samples.first(std::min(samples.size(), static_cast<size_t>(left)));
    }
    // The recording takes the raw block before any muting, so transmit periods are kept in the
    // file. A write failure throws, and Capture catches it.
    if (recorder_ && !recorder_->Write(samples)) throw WavStreamError(recorder_->Error());
    block_.resize(samples.size());
    // Scales int16 to [-1, 1): -32768 becomes -1.0 and 32767 becomes about 0.99997.
    for (size_t i = 0; i < samples.size(); ++i) block_[i] = static_cast<float>(samples[i]) / 32768.0f;
    if (schedule_) MuteOutsideReceive();
    return Push(block_);
  }

  // Clips again because Replay calls Push directly. left is clamped at 0, so a block past the end
  // becomes an empty span.
  bool Push(std::span<const float> samples) {
    if (options_.durationSeconds > 0) {
      auto left = static_cast<int64_t>(options_.durationSeconds * rate_) - heard_;
      samples = samples.first(std::min(samples.size(), static_cast<size_t>(std::max<int64_t>(left, 0))));
    }
    events_.clear();
    decoder_.Push(samples, events_);
    heard_ += static_cast<int64_t>(samples.size());
    for (const LiveEvent& e : events_) {
      if (e.kind == LiveEvent::Kind::Character) {
        // Characters not shown as decoded go into text_ as '?', but still count in characters_.
        text_ += dsp::ShownAsDecoded(e.character) ? e.character.character : '?';
        ++characters_;
      }
      display_->Event(e);
    }
    if (deep_) {
      deepReports_.clear();
      deep_->Push(samples, deepReports_);
      for (const DeepReport& r : deepReports_) display_->Deep(r);
      // The cap is told only once. In the view it is a note now and is repeated on stderr at
      // Finish, since the view is gone by then.
      if (deep_->Capped() && !cappedTold_) {
        cappedTold_ = true;
        if (onView_)
          display_->Note(CapMessage());
        else
          std::fprintf(stderr, "%s: %s\n", tool_, CapMessage().c_str());
      }
    }
    display_->Refresh(decoder_);
    // Whether more audio is wanted; always true when no duration was set.
    return options_.durationSeconds <= 0 || heard_ < static_cast<int64_t>(options_.durationSeconds * rate_);
  }

  void Record(std::unique_ptr<WavStreamWriter> recorder) { recorder_ = std::move(recorder); }
  // After a failed write the recorder is dropped, so Finish does not also try to close it.
  void DropRecorder() { recorder_.reset(); }
  // False stops the loops in Capture and Replay.
  bool Healthy() const { return display_->Healthy(); }

  // At the input's end, unless a signal ended it: the deep search of all that was
  // heard, which a signal still cancels.
  void FinishDeep() {
    // Skipped without --deep, when a signal is already pending, or when the display has failed.
    if (!deep_ || Signalled() || !display_->Healthy()) return;
    char note[96];
    std::snprintf(note, sizeof note, "searching all %.1f min heard (Ctrl+C ends at once)",
                  std::min(static_cast<double>(heard_) / rate_, deep_->LimitSeconds()) / 60);
    display_->Note(note);
    deepReports_.clear();
    // Called while the whole search runs: it keeps the display refreshed and returns true, which
    // cancels the search, once a signal is pending.
    deep_->Finish(deepReports_, [this] {
      display_->Refresh(decoder_);
      return Signalled();
    });
    for (const DeepReport& r : deepReports_) display_->Deep(r);
  }

  // Closes the view and the recording and tells the end; the exit code of the run.
  int Finish(int signal, const std::string& trouble, const char* tool) {
    // The display is destroyed first, so everything printed below comes after the view is closed.
    display_.reset();
    if (cappedTold_ && onView_) std::fprintf(stderr, "%s: %s\n", tool, CapMessage().c_str());
    int code = characters_ > 0 ? kFound : kNoSignal;
    // With the deep search it decides, as for a file.
    if (deep_) {
      const std::optional<DeepReport>& whole = deep_->Latest();
      // With the deep search, only its latest report counts, and only when it covers the whole run
      // and detected the keying; characters decoded do not matter then.
      code = whole && whole->whole && whole->result.detected ? kFound : kNoSignal;
    }
    std::string line = FormatEnd(static_cast<double>(heard_) / rate_, characters_, text_, UtcNow()) + "\n";
    // The view is gone: the whole result stays on the terminal with the end.
    if (deep_ && onView_ && deep_->Latest() && deep_->Latest()->whole)
      line = FormatDeep(*deep_->Latest(), UtcNow()) + "\n" + line;
    // The outcome of this write is checked last, after the other failures.
    bool written = std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    // Order of precedence: a recording that fails to close gives 3, trouble with the input 4, a
    // signal 128+N (SIGINT, 2, gives 130), a failed stdout 3, and otherwise the found code.
    if (recorder_ && !recorder_->Close()) return tools::Fail(tool, recorder_->Error(), kOutputFailed);
    if (!trouble.empty()) return tools::Fail(tool, trouble, kNoSound);
    if (signal != 0) return 128 + signal;
    if (!written) return tools::Fail(tool, "standard output: the events could not be written", kOutputFailed);
    return code;
  }

 private:
  // Only the receiver settings are set; the rest of LiveSettings keeps its defaults.
  static LiveSettings Configure(const dsp::ReceiverSettings& settings) {
    LiveSettings live;
    live.receiver = settings;
    return live;
  }

  static LiveDeepSettings Configure(const ListenOptions& options) {
    LiveDeepSettings deep;
    deep.search = options.deepSearch;
    // In a replay the deep search runs on the audio's own time rather than the wall clock.
    deep.virtualTime = options.replay;
    deep.interrupted = &Signalled;
    return deep;
  }

  // The block just taken ends now, on the wall clock's UTC.
  void MuteOutsideReceive() {
    // The block's length in ns, e.g. 600 samples at 12000 Hz is 50,000,000 ns, so the block is
    // taken to start 50 ms before now.
    const auto span = static_cast<int64_t>(static_cast<double>(block_.size()) * 1e9 / rate_);
    schedule_->Cut(UtcNowNs() - span, block_.size(), rate_,
                   [this](size_t at, size_t count, const SchedulePeriod& p) {
                     // Periods before the schedule's start (index < 0) and transmit periods are
                     // zeroed at their offset in block_.
                     if (p.index < 0 || p.transmit)
                       std::fill_n(block_.begin() + static_cast<std::ptrdiff_t>(at), count, 0.0f);
                   });
  }

  void Tell(const std::string& line) {
    if (onView_) {
      display_->Note(line);
    } else {
      std::fprintf(stderr, "%s: %s\n", tool_, line.c_str());
    }
  }

  std::string CapMessage() const {
    char text[128];
    std::snprintf(
        text, sizeof text,
        "the deep search keeps the first %.0f minutes of audio: what follows is decoded, not searched",
        deep_->LimitSeconds() / 60);
    return text;
  }

  const char* tool_;
  ListenOptions options_;
  LiveDecoder decoder_;
  double rate_;
  std::unique_ptr<Display> display_;
  bool onView_ = false;
  std::unique_ptr<LiveDeepSearch> deep_;
  std::vector<DeepReport> deepReports_;
  bool cappedTold_ = false;
  std::unique_ptr<WavStreamWriter> recorder_;
  std::optional<ScheduleCursor> schedule_;
  std::vector<LiveEvent> events_;
  std::vector<float> block_;
  // Samples passed to the decoder after clipping; the basis of the duration check, the minutes
  // shown and the end line's length.
  int64_t heard_ = 0;
  int characters_ = 0;
  std::string text_;
};

// The receive dial on the Moon's Doppler, when asked: a rig out of reach is refused.
std::string StartTracking(const char* tool, const ListenOptions& o,
                          const std::optional<ScheduleConfig>& schedule,
                          std::unique_ptr<MoonDopplerTracking>& tracking) {
  // Nothing to start without --track-doppler and the Moon options; an empty result means no
  // trouble.
  if (o.trackDoppler.empty() || o.moon == nullptr) return {};
  try {
    // Bad arguments throw invalid_argument, and the message is returned as the trouble.
    auto config =
        ParseDopplerTracking(o.trackDoppler, o.moon->tx, o.moon->rx, o.moon->mhz, o.rig, false, false);
    // With a schedule, the held moment is taken from it on the wall clock.
    if (schedule) config->heldMoment = HeldMomentOnWallClock(*schedule, false);
    tracking = std::make_unique<MoonDopplerTracking>(
        *config, [tool](const std::string& line) { std::fprintf(stderr, "%s: %s\n", tool, line.c_str()); });
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  // A non-empty result from Start means the rig could not be reached.
  std::string trouble = tracking->Start();
  return trouble.empty() ? trouble : "cannot track the Doppler: " + trouble;
}

// The view needs both stdout and stdin on a terminal.
bool OnTerminal() { return isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0; }

// A test schedule: only the receive periods are decoded.
void AddScheduleOptions(CLI::App& app, ListenOptions& options) {
  // Only emptiness is checked here; the values are parsed later by ParseSchedule in PrepareListen,
  // which refuses bad ones.
  app.add_option("--start-at", options.startAt,
                 "With --audio: start the schedule at HH:MM[:SS] UTC, today or its next occurrence (default "
                 "with --period: the next whole minute); nothing heard before it is decoded")
      ->type_name("HH:MM")
      ->check(tools::NonEmpty());
  app.add_option("--period", options.period,
                 "With --audio: alternate transmit and receive periods of SECONDS (1 to 3600), decoding in "
                 "receive periods only (what is heard while transmitting is ignored); each period is "
                 "logged with its UTC start and end")
      ->type_name("SECONDS")
      ->check(tools::NonEmpty());
  app.add_option("--first", options.first, "With --period: which period comes first, tx (default) or rx")
      ->type_name("tx|rx")
      ->check(CLI::IsMember({"tx", "rx"}));
  app.add_flag("--rig-no-qsy-tx", options.noQsyTx,
               "With --track-doppler and --period: the rig cannot change frequency while transmitting: the "
               "receive dial holds each receive period's mid-period value, set at its start");
}

}  // namespace

void AddListenOptions(CLI::App& app, ListenOptions& options) {
  app.add_option(
         "--audio", options.audio,
         "Decode live from the sound input NAME (as --list-audio shows it, or a part of its name or "
         "description; a sink's monitor counts) until Ctrl+C or --duration; with --deep the deep search "
         "runs beside it on all heard so far, a result about once a minute and one over the whole at "
         "the end (the first 30 minutes are searched)")
      ->type_name("NAME")
      ->check(tools::NonEmpty());
  app.add_flag("--list-audio", options.listAudio, "List the sound inputs and exit");
  app.add_option("--record", options.record,
                 "With --audio: keep what was heard in FILE.wav (16-bit, 12000 Hz)")
      ->type_name("FILE.wav")
      ->check(tools::NonEmpty());
  app.add_flag(
      "--replay", options.replay,
      "Decode FILE through the live path in the audio's own time, with the event lines a live run prints; "
      "with --deep a deep search at every minute of audio, each waited for, then one over the whole");
  app.add_option(
         "--track-doppler", options.trackDoppler,
         "With --audio and --moon: keep the rig's receive frequency on the Moon's Doppler for --tx, "
         "--rx and --mhz (the nominal frequency) through rigctld, once a second in whole Hz: full (the "
         "other station's signal), moon (constant frequency on the Moon) or echo (own echoes)")
      ->type_name("MODE")
      ->check(CLI::IsMember({"full", "moon", "echo"}));
  // needs() makes CLI11 refuse --rig without --track-doppler while parsing; the other pairings are
  // checked by Refusal.
  app.add_option("--rig", options.rig, "With --track-doppler: rigctld[:HOST[:PORT]] (default localhost:4532)")
      ->type_name("TARGET")
      ->needs("--track-doppler");
  AddScheduleOptions(app, options);
}

std::string Refusal(const CLI::App& app, const ListenOptions& o, bool haveFile) {
  const bool live = !o.audio.empty();
  // --list-audio comes first and passes whatever else is given.
  if (o.listAudio) return {};
  if (live && haveFile) return "FILE and --audio are two inputs: give one";
  if (!live && !haveFile) return "nothing to decode: give a FILE or --audio NAME";
  if (!o.record.empty() && !live) return "--record goes with --audio";
  if (app.count("--duration") > 0 && !live && !o.replay && app.count("--deep") == 0)
    return "--duration goes with --deep, --audio or --replay";
  const bool tracking = !o.trackDoppler.empty();
  if (tracking && (!live || app.count("--moon") == 0)) return "--track-doppler goes with --audio and --moon";
  // With --audio or --replay, file-report options are refused. --moon is let through only with
  // --track-doppler: "--audio X --moon" alone gets "--moon does not go with --audio".
  if (live || o.replay) {
    for (const char* other : {"--plot", "--labels", "--channel", "--json", "--text", "--expect", "--moon"})
      if (app.count(other) > 0 && !(tracking && std::string(other) == "--moon"))
        return std::string(other) + " does not go with " + (live ? "--audio" : "--replay");
  }
  if (live && o.replay) return "--replay decodes a FILE, not --audio";
  for (const char* name : {"--start-at", "--period", "--first"})
    if (app.count(name) > 0 && !live) return std::string(name) + " goes with --audio";
  // Needs tracking and a non-empty --period.
  if (o.noQsyTx && (!tracking || o.period.empty()))
    return "--rig-no-qsy-tx goes with --track-doppler and --period";
  return {};
}

int ListAudio(const char* tool) {
  HostSignals signals = CatchSignals();
  SourceList list = ListSources(kListTimeoutNs, &Signalled);
  // A server that is missing or does not answer within kListTimeoutNs gives 4; a failed flush of
  // the list gives 3.
  if (!list.trouble.empty()) return tools::Fail(tool, list.trouble, kNoSound);
  for (const SoundSource& s : list.sources) std::printf("%s\n", SourceLine(s).c_str());
  if (std::fflush(stdout) == 0) return 0;
  return tools::Fail(tool, "standard output: the list could not be written", kOutputFailed);
}

// What a live run sets up before the sound server is asked, so a bad recording,
// schedule or rig costs nothing.
struct ListenSetup {
  std::unique_ptr<WavStreamWriter> recorder;
  std::optional<ScheduleConfig> schedule;
  std::unique_ptr<MoonDopplerTracking> tracking;
};

// The setup, or the exit code of its refusal (told on stderr; a recording begun is removed).
std::optional<int> PrepareListen(const char* tool, const ListenOptions& options, double rate,
                                 ListenSetup& setup) {
  if (!options.record.empty()) {
    try {
      // 16-bit at the input's rate, with every block synced, as kRecordEveryBlock says.
      const WavStreamConfig heard{.samples = WavSamples::kSigned16,
                                  .rateHz = static_cast<int>(rate),
                                  .syncIntervalNs = kRecordEveryBlock};
      setup.recorder = std::make_unique<WavStreamWriter>(options.record, heard);
    } catch (const WavStreamError& e) {
      return tools::Fail(tool, e.what(), tools::kBadInput);
    }
  }
  try {
    // Gives an empty optional when no schedule is asked for, as checked below.
    setup.schedule = ParseSchedule(options.startAt, options.period, options.first, UtcNowNs());
  } catch (const std::invalid_argument& e) {
    if (setup.recorder) std::remove(options.record.c_str());
    return tools::Fail(tool, e.what(), tools::kBadInput);
  }
  // Set before StartTracking, which reads this schedule for its held moment.
  if (setup.schedule) setup.schedule->noQsyWhileTransmitting = options.noQsyTx;
  if (std::string trouble = StartTracking(tool, options, setup.schedule, setup.tracking); !trouble.empty()) {
    if (setup.recorder) std::remove(options.record.c_str());
    return tools::Fail(tool, trouble, tools::kBadInput);
  }
  return std::nullopt;
}

// The input opened on the name asked, or the exit code of its refusal (told on stderr).
std::optional<int> OpenInput(const char* tool, const ListenOptions& options, bool recording,
                             SoundInput& input) {
  // Signalled lets a signal interrupt the open.
  SoundInput::Opened opened = input.Open(options.audio, &Signalled);
  if (opened.badName) {
    // Fail's own code is not used: it only tells the message, and the inputs follow on stderr
    // before kBadInput is returned.
    tools::Fail(tool, opened.trouble + "; the inputs are:", tools::kBadInput);
    for (const SoundSource& s : opened.sources) std::fprintf(stderr, "  %s\n", SourceLine(s).c_str());
    if (recording) std::remove(options.record.c_str());
    return tools::kBadInput;
  }
  if (!opened.trouble.empty()) {
    if (recording) std::remove(options.record.c_str());
    // A signal during the open ends the run as 128+N rather than as trouble with the sound.
    if (Signalled()) return 128 + HostSignals::Pending();
    return tools::Fail(tool, opened.trouble, kNoSound);
  }
  return std::nullopt;
}

// The input's blocks into the session until a signal, the session's end or the
// input's trouble; then the run's end told and its exit code.
int Capture(const char* tool, SoundInput& input, Session& session) {
  std::vector<int16_t> block;
  std::string trouble, recording;
  try {
    while (!Signalled() && session.Healthy()) {
      block.clear();
      // A block that arrives together with a failure is still decoded before the trouble is
      // recorded.
      bool ok = input.Take(block, kTakeTimeoutNs);
      // False from the session means the duration has been reached.
      if (!block.empty() && !session.Take(block)) break;
      if (!ok) {
        trouble = input.Trouble();
        break;
      }
    }
  } catch (const WavStreamError& e) {
    recording = e.what();
    session.DropRecorder();
  }
  // Read before Close. For example, 6000 dropped frames at 12000 Hz is reported as 0.5 s.
  const uint64_t dropped = input.DroppedFrames();
  input.Close();
  // A host too busy to keep up loses the oldest audio: said, since the decode then has a gap.
  if (dropped > 0)
    std::fprintf(stderr, "%s: the decode fell behind and lost %.1f s of audio\n", tool,
                 static_cast<double>(dropped) / input.Rate());
  // Runs before Finish, which destroys the display the search reports to.
  session.FinishDeep();
  int code = session.Finish(HostSignals::Pending(), trouble, tool);
  return recording.empty() ? code : tools::Fail(tool, recording, kOutputFailed);
}

int Listen(const char* tool, const ListenOptions& options, const dsp::ReceiverSettings& settings) {
  HostSignals signals = CatchSignals();
  SoundInput input;
  ListenSetup setup;
  // The input's rate is read before it is opened, so the recording and the session use the same
  // rate.
  if (std::optional<int> refused = PrepareListen(tool, options, input.Rate(), setup)) return *refused;
  if (std::optional<int> refused = OpenInput(tool, options, setup.recorder != nullptr, input))
    return *refused;
  // The view is used only when both stdout and stdin are terminals.
  Session session(tool, options, settings, input.Rate(), OnTerminal());
  if (setup.recorder) session.Record(std::move(setup.recorder));
  if (setup.schedule) session.FollowSchedule(*setup.schedule);
  return Capture(tool, input, session);
}

// Replay runs with no view, recording, schedule or sound server: the file's samples, read as
// doubles, are narrowed to float and pushed in kReplayBlock pieces.
int Replay(const char* tool, const std::string& file, const ListenOptions& options,
           const dsp::ReceiverSettings& settings) {
  HostSignals signals = CatchSignals();
  dsp::AudioReader reader(file);
  Session session(tool, options, settings, reader.Rate(), false);
  std::vector<double> block;
  std::vector<float> samples;
  while (!Signalled() && session.Healthy()) {
    reader.Read(block, kReplayBlock);
    // An empty read is the file's end.
    if (block.empty()) break;
    samples.assign(block.begin(), block.end());
    if (!session.Push(samples)) break;
  }
  session.FinishDeep();
  // There is no input trouble to pass in a replay.
  return session.Finish(HostSignals::Pending(), "", tool);
}

}  // namespace emesig::listen
