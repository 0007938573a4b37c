/*
 * Splits a carrier search that is too wide, or too far from the receiver's own centre, into equal
 * windows. Each window gets its own Receiver, plus a BandShifter that moves it to
 * dsp::kSearchCentreHz when the receiver cannot reach it where it lies. ReceiveWindows reads the
 * file once, feeds each block to every window and flushes the shifters. It then finishes each
 * receiver, moves its frequencies back by the window's shift and keeps the best result by Better.
 * SearchWindowRefusal checks beforehand that the search lies between 0 Hz and the Nyquist
 * frequency.
 */
#include "tools/emesig-rx/SearchWindows.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "dsp/core/BandShifter.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::tools {

namespace {

constexpr size_t kReadBlock = 1 << 16;

struct Window {
  double shiftHz = 0;  // the file's frequencies minus the receiver's
  std::unique_ptr<dsp::BandShifter> shifter;
  std::unique_ptr<dsp::Receiver> receiver;
};

// Better: the code heard with more evidence, then a carrier line, then the strongest score.
bool Better(const dsp::ReceiverResult& a, const dsp::ReceiverResult& b) {
  // A found signal beats none; between two found ones, more code evidence wins.
  if (a.signalFound != b.signalFound) return a.signalFound;
  if (a.signalFound) return a.codeEvidence > b.codeEvidence;
  // Otherwise a carrier-only line beats none, then the higher score wins; the caller replaces only
  // on strictly better, so ties keep the earlier window.
  if (a.carrierOnly != b.carrierOnly) return a.carrierOnly;
  return a.carrier.score > b.carrier.score;
}

// A window shifted by hz was heard hz lower, so each of its reported frequencies moves up by hz.
void MoveBy(dsp::ReceiverResult& r, double hz) {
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

dsp::ReceiverResult ReceiveWindows(dsp::AudioReader& reader, const dsp::ReceiverSettings& settings,
                                   dsp::Progress& progress, std::vector<dsp::Spectrogram>& spectra) {
  const double centre = settings.search.centreHz, half = settings.search.halfWidthHz;
  // A half width of 1000 Hz gives ceil(2.5) = 3 windows of ±333.3 Hz; the small subtraction keeps
  // an exact multiple such as 800 Hz at 2 windows.
  const int count = static_cast<int>(std::ceil(half / kWindowHalfHz - 1e-9));
  const double each = half / count;
  std::vector<Window> windows(static_cast<size_t>(count));
  std::vector<dsp::ReceiverSettings> windowSettings(windows.size(), settings);
  for (int k = 0; k < count; ++k) {
    Window& w = windows[static_cast<size_t>(k)];
    dsp::ReceiverSettings& s = windowSettings[static_cast<size_t>(k)];
    // Windows tile the search edge to edge: 1500 ± 1000 Hz in 3 windows gives centres 833.3, 1500
    // and 2166.7 Hz.
    const double windowCentre = centre - half + (2 * k + 1) * each;
    w.shiftHz = windowCentre - dsp::kSearchCentreHz;
    s.search.halfWidthHz = each;
    // A window the receiver's own baseband reaches is searched where it is.
    if (std::abs(w.shiftHz) + each <= kWindowHalfHz + 1e-9) {
      w.shiftHz = 0;
      s.search.centreHz = windowCentre;
    } else {
      s.search.centreHz = dsp::kSearchCentreHz;
      w.shifter = std::make_unique<dsp::BandShifter>(reader.Rate(), w.shiftHz);
    }
    w.receiver = std::make_unique<dsp::Receiver>(s, reader.Rate());
  }
  std::vector<double> block, shifted;
  auto feed = [&](Window& w, std::vector<double>& samples, bool last) {
    if (!w.shifter) {
      w.receiver->Push(std::span<const double>(samples));
      return;
    }
    shifted.clear();
    // A shifter holds samples back, so after the last block it is flushed instead of fed; the
    // empty block passed then is not used.
    if (last)
      w.shifter->Flush(shifted);
    else
      w.shifter->Push(std::span<const double>(samples), shifted);
    w.receiver->Push(std::span<const double>(shifted));
  };
  while (true) {
    reader.Read(block, kReadBlock);
    if (block.empty()) break;
    for (Window& w : windows) feed(w, block, false);
    if (reader.Frames() > 0) {  // a pipe tells its length only at its end
      progress.Update(0.5 * static_cast<double>(reader.FramesRead()) / static_cast<double>(reader.Frames()),
                      "reading");
    }
  }
  for (Window& w : windows)
    if (w.shifter) feed(w, block, true);
  dsp::ReceiverResult best;
  bool first = true;
  for (Window& w : windows) {
    dsp::ReceiverResult r = w.receiver->Finish(progress);
    w.receiver.reset();  // its baseband is no longer needed
    MoveBy(r, w.shiftHz);
    // Spectra go in window order, lowest frequency first, already at file frequencies.
    spectra.push_back(r.carrier.spectrogram);
    if (first || Better(r, best)) best = std::move(r);
    first = false;
  }
  best.file = reader.Name();
  best.channels = reader.Channels();
  return best;
}

}  // namespace emesig::tools
