#include "dsp/receiver/SearchWindows.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "dsp/core/AudioFile.h"
#include "dsp/core/BandShifter.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

namespace {

constexpr size_t kReadBlock = 1 << 16;
// Slack on window edges, so a search of exactly kWindowHalfHz is one window.
constexpr double kEdgeSlackHz = 1e-9;

struct Window {
  double shiftHz = 0;  // the file's frequencies minus the receiver's
  std::unique_ptr<BandShifter> shifter;
  std::unique_ptr<Receiver> receiver;
};

// The search split into windows of at most kWindowHalfHz, each moved to 961.5 Hz
// unless the receiver's own baseband reaches it where it is.
std::vector<Window> PlanWindows(const ReceiverSettings& settings, double rate) {
  const double centre = settings.search.centreHz, half = settings.search.halfWidthHz;
  const int count = static_cast<int>(std::ceil(half / kWindowHalfHz - kEdgeSlackHz));
  const double each = half / count;
  std::vector<Window> windows(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    Window& w = windows[static_cast<size_t>(k)];
    ReceiverSettings s = settings;
    const double windowCentre = centre - half + (2 * k + 1) * each;
    w.shiftHz = windowCentre - kSearchCentreHz;
    s.search.halfWidthHz = each;
    if (std::abs(w.shiftHz) + each <= kWindowHalfHz + kEdgeSlackHz) {
      w.shiftHz = 0;
      s.search.centreHz = windowCentre;
    } else {
      s.search.centreHz = kSearchCentreHz;
      w.shifter = std::make_unique<BandShifter>(rate, w.shiftHz);
    }
    w.receiver = std::make_unique<Receiver>(s, rate);
  }
  return windows;
}

// Every block of the reader to every window, shifted where the window asks.
void FeedWindows(AudioReader& reader, std::vector<Window>& windows, Progress& progress) {
  std::vector<double> block, shifted;
  auto feed = [&](Window& w, bool last) {
    if (!w.shifter) {
      w.receiver->Push(std::span<const double>(block));
      return;
    }
    shifted.clear();
    if (last)
      w.shifter->Flush(shifted);
    else
      w.shifter->Push(std::span<const double>(block), shifted);
    w.receiver->Push(std::span<const double>(shifted));
  };
  while (true) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    for (Window& w : windows) feed(w, false);
    if (reader.Frames() > 0) {  // a pipe tells its length only at its end
      progress.Update(0.5 * static_cast<double>(reader.FramesRead()) / static_cast<double>(reader.Frames()),
                      "reading");
    }
  }
  for (Window& w : windows)
    if (w.shifter) feed(w, true);
}

// Better: the code heard with more evidence, then a carrier line, then the strongest score.
bool Better(const ReceiverResult& a, const ReceiverResult& b) {
  if (a.signalFound != b.signalFound) return a.signalFound;
  if (a.signalFound) return a.codeEvidence > b.codeEvidence;
  if (a.carrierOnly != b.carrierOnly) return a.carrierOnly;
  return a.carrier.score > b.carrier.score;
}

void MoveBy(ReceiverResult& r, double hz) {
  r.carrierHz += hz;
  r.carrier.frequencyHz += hz;
  r.carrier.spectrogram.firstBinHz += hz;
}

}  // namespace

std::string SearchWindowRefusal(double centreHz, double halfWidthHz, double rate) {
  if (centreHz - halfWidthHz >= 0 && centreHz + halfWidthHz <= rate / 2) return {};
  char line[200];
  std::snprintf(line, sizeof line,
                "the search %g Hz +-%g Hz does not fit in 0 to %g Hz, the band of a file at %g Hz", centreHz,
                halfWidthHz, rate / 2, rate);
  return line;
}

ReceiverResult Receive(AudioReader& reader, const ReceiverSettings& settings, Progress& progress,
                       std::vector<Spectrogram>* spectra) {
  if (std::string why =
          SearchWindowRefusal(settings.search.centreHz, settings.search.halfWidthHz, reader.Rate());
      !why.empty())
    throw AudioError(reader.Name() + ": " + why);
  std::vector<Window> windows = PlanWindows(settings, reader.Rate());
  // Only a file's length is known: a pipe's header may claim any length.
  if (reader.Seekable())
    for (Window& w : windows) w.receiver->Reserve(reader.Frames());
  FeedWindows(reader, windows, progress);
  ReceiverResult best;
  bool first = true;
  for (Window& w : windows) {
    ReceiverResult r = w.receiver->Finish(progress);
    w.receiver.reset();  // its baseband is no longer needed
    MoveBy(r, w.shiftHz);
    if (spectra) spectra->push_back(r.carrier.spectrogram);
    if (first || Better(r, best)) best = std::move(r);
    first = false;
  }
  best.file = reader.Name();
  best.channels = reader.Channels();
  return best;
}

}  // namespace emesig::dsp
