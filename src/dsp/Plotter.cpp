/*
 * Draws the receiver result as one PNG with three stacked PLplot panels: spectrum, waterfall and
 * code correlation. DrawPlot draws in a forked child with its output silenced, into a private
 * temporary folder. The parent waits for the child, copies the image to the target with every
 * write checked, and removes the temporary file and folder on success and on failure.
 * CheckPlotTarget tests beforehand that the target can be written, leaving an existing file
 * unchanged.
 */
#include "dsp/Plotter.h"

#include <fcntl.h>
#include <plplot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/AudioFile.h"
#include "dsp/SignalFormat.h"

namespace emesig::dsp {

namespace {

constexpr double kWaterfallHalfHz = 80.0;

void SpectrumPanel(const ReceiverResult& r) {
  const auto& hz = r.carrier.spectrumHz;
  const auto& power = r.carrier.spectrumPower;
  pladv(1);
  plvpor(0.08, 0.95, 0.12, 0.88);
  if (hz.empty()) {
    plwind(-1, 1, -1, 1);
    plbox("bc", 0, 0, "bc", 0, 0);
    pllab("", "", "Spectrum: no carrier found");
    return;
  }
  std::vector<PLFLT> x(hz.size()), y(hz.size());
  // A floor of 1e-3 holds the curve at or above -30 dB.
  for (size_t i = 0; i < hz.size(); ++i) x[i] = hz[i], y[i] = 10 * std::log10(std::max(power[i], 1e-3));
  double top = *std::max_element(y.begin(), y.end());
  // The y axis runs from -5 dB to 3 dB above the peak, and at least to 10 dB.
  plwind(x.front(), x.back(), -5, std::max(top + 3, 10.0));
  plcol0(1);
  plbox("bcnstg", 0, 0, "bcnstvg", 0, 0);
  plcol0(15);
  char title[128];
  std::snprintf(title, sizeof title, "Spectrum around the carrier, %.2f Hz (mean along the drift)", r.carrierHz);
  pllab("Hz from the carrier", "dB over noise", title);
  plcol0(3);
  plline(static_cast<PLINT>(x.size()), x.data(), y.data());
}

void WaterfallPanel(const ReceiverResult& r) {
  const Spectrogram& sg = r.carrier.spectrogram;
  pladv(2);
  plvpor(0.08, 0.95, 0.12, 0.88);
  double seconds = std::max(r.seconds, 1.0);
  if (sg.rows.empty()) {
    plwind(-kWaterfallHalfHz, kWaterfallHalfHz, 0, seconds);
    plbox("bc", 0, 0, "bc", 0, 0);
    pllab("", "", "Waterfall: no carrier found");
    return;
  }
  // Columns around the carrier line at the start, kept straight so drift shows.
  double centre = r.carrierHz;
  // Columns within 80 Hz of the carrier, clipped to the spectrogram. With the carrier at 1000 Hz,
  // the first bin at 0 Hz and 2 Hz bins, that is columns 460 to 540.
  int first = std::max(0, static_cast<int>(std::floor((centre - kWaterfallHalfHz - sg.firstBinHz) / sg.binHz)));
  int last = std::min(sg.columns - 1, static_cast<int>(std::ceil((centre + kWaterfallHalfHz - sg.firstBinHz) / sg.binHz)));
  int nx = std::max(1, last - first + 1), ny = static_cast<int>(sg.rows.size());
  PLFLT** image = nullptr;
  plAlloc2dGrid(&image, nx, ny);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      image[i][j] = 10 * std::log10(std::max(static_cast<double>(sg.rows[static_cast<size_t>(j)][static_cast<size_t>(first + i)]), 0.1));
  double x0 = sg.firstBinHz + first * sg.binHz - centre, x1 = sg.firstBinHz + last * sg.binHz - centre;
  // Each row is placed at the centre of its segment, one hop apart.
  double y0 = sg.segmentSeconds / 2, y1 = y0 + (ny - 1) * sg.hopSeconds;
  plwind(x0, x1, 0, std::max(y1 + sg.segmentSeconds / 2, seconds));
  plcol0(15);
  char title[160];
  std::snprintf(title, sizeof title, "Waterfall around %.2f Hz, stage boundaries dashed", centre);
  pllab("Hz from the carrier at 0 s", "seconds", title);
  PLFLT pos[3] = {0, 0.5, 1}, red[3] = {0, 0.8, 1}, green[3] = {0, 0.2, 1}, blue[3] = {0.3, 0.5, 0};
  plscmap1n(256);
  plscmap1l(1, 3, pos, red, green, blue, nullptr);
  // The colour scale covers -5 to 25 dB, and values outside it are clipped.
  plimage(const_cast<const PLFLT* const*>(image), nx, ny, x0, x1, y0, y1, -5, 25, x0, x1, y0, y1);
  plFree2dGrid(image, nx, ny);
  plcol0(1);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  plcol0(2);
  pllsty(2);
  for (const StageSpan& s : r.stages) {
    // Stages beginning at or before 0 s get no boundary line.
    if (s.beginSeconds <= 0) continue;
    PLFLT xs[2] = {x0, x1}, ys[2] = {s.beginSeconds, s.beginSeconds};
    plline(2, xs, ys);
    plptex(x0 + 0.02 * (x1 - x0), s.beginSeconds, 1, 0, 0, StageName(s.stage));
  }
  pllsty(1);
}

void CorrelationPanel(const ReceiverResult& r) {
  pladv(3);
  plvpor(0.08, 0.95, 0.12, 0.88);
  const auto& c = r.correlationTrace;
  double seconds = std::max(r.seconds, 1.0);
  if (c.empty()) {
    plwind(0, seconds, -1, 1);
    plbox("bc", 0, 0, "bc", 0, 0);
    pllab("", "", "Code correlation: no carrier found");
    return;
  }
  // The largest value per group of chips keeps every code peak visible.
  const size_t group = std::max<size_t>(1, c.size() / 4000);
  std::vector<PLFLT> x, y;
  for (size_t start = 0; start < c.size(); start += group) {
    float peak = *std::max_element(c.begin() + static_cast<long>(start), c.begin() + static_cast<long>(std::min(c.size(), start + group)));
    x.push_back(r.chipOffsetSeconds + static_cast<double>(start) * kChipSeconds);
    y.push_back(peak);
  }
  // The y axis reaches at least 8 sigma, so noise alone does not fill the panel.
  double top = std::max(8.0, *std::max_element(y.begin(), y.end()) * 1.05);
  plwind(0, seconds, std::min(-4.0, *std::min_element(y.begin(), y.end())), top);
  plcol0(1);
  plbox("bcnstg", 0, 0, "bcnstvg", 0, 0);
  plcol0(15);
  pllab("seconds", "sigma", "Code correlation (63 chips), per chip position");
  plcol0(9);
  plline(static_cast<PLINT>(x.size()), x.data(), y.data());
  plcol0(2);
  for (const CharacterReport& ch : r.characters) {
    // A character that fails parity or is not a visible ASCII character is labelled '?'.
    bool printable = ch.parityOk && ch.character > ' ' && ch.character < 0x7F;
    char label[2] = {printable ? ch.character : '?', 0};
    plptex(ch.seconds, top * 0.93, 1, 0, 0, label);
  }
}

void Draw(const ReceiverResult& r, const std::string& path) {
  // The device, file name and colours must be set before plinit.
  plsdev("pngcairo");
  plsfnam(path.c_str());
  plsetopt("geometry", "1200x1400");
  plscolbg(255, 255, 255);
  plscol0(15, 0, 0, 0);
  plscol0(1, 60, 60, 60);
  plssub(1, 3);
  plinit();
  SpectrumPanel(r);
  WaterfallPanel(r);
  CorrelationPanel(r);
  plend();
}

AudioError Failed(const std::string& path, const std::string& why) { return AudioError(path + ": " + why); }

// Copies `from` to `to` with every write checked (a full disk shows here).
void Copy(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Failed(to, "the plot could not be drawn");
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int error = errno;
    close(in);
    throw Failed(to, std::strerror(error));
  }
  char buffer[1 << 16];
  int error = 0;
  // Reads until end of file or the first error; an interrupted read is retried.
  for (ssize_t got; error == 0 && (got = read(in, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    // Loops over partial writes until the whole block is out or a write fails.
    for (ssize_t put = 0; error == 0 && put < got;) {
      ssize_t n = write(out, buffer + put, static_cast<size_t>(got - put));
      if (n < 0 && errno != EINTR) error = errno;
      else if (n > 0) put += n;
    }
  }
  close(in);
  // An error that only shows when the file is closed still fails the copy.
  if (close(out) != 0 && error == 0) error = errno;
  if (error != 0) throw Failed(to, std::strerror(error));
}

}  // namespace

void CheckPlotTarget(const std::string& path, const FileIdentity& input) {
  struct stat st{};
  // The existing path may not be a directory or the input file itself.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failed(path, "is a directory");
    if (input.SameFileAs(FileIdentity{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})) {
      throw Failed(path, "is the input file");
    }
    // Opened for appending, nothing is changed yet.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw Failed(path, std::strerror(errno));
    close(fd);
    return;
  }
  // A new path is created exclusively to prove the folder is writable, then removed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw Failed(path, std::strerror(errno));
  close(fd);
  unlink(path.c_str());
}

void DrawPlot(const ReceiverResult& r, const std::string& path) {
  const char* tmp = std::getenv("TMPDIR");
  // Uses TMPDIR when it is set and non-empty, otherwise /tmp; mkdtemp fills in the Xs.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/emesig-plot-XXXXXX";
  if (!mkdtemp(dir.data())) throw Failed(path, std::string("no temporary folder to draw in: ") + std::strerror(errno));
  const std::string drawn = dir + "/plot.png";
  // Flushing first keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    // _exit ends the child without running the parent's exit handlers or flushing its copied
    // buffers.
    if (null >= 0) dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
    Draw(r, drawn);
    _exit(0);
  }
  int status = 0;
  // A failed fork (-1), a failed wait or a nonzero exit all count as no plot.
  bool drawnOk = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  try {
    if (!drawnOk) throw Failed(path, "the plot could not be drawn");
    Copy(drawn, path);
  } catch (...) {
    unlink(drawn.c_str());
    rmdir(dir.c_str());
    throw;
  }
  unlink(drawn.c_str());
  rmdir(dir.c_str());
}

}  // namespace emesig::dsp
