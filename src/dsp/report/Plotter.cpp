/*
 * Turns a receiver result into one picture, PNG, SVG or PDF as the target's extension says.
 * DrawPlot picks the PLplot device, makes a private temporary folder and forks a child that
 * silences its output and runs Draw into a file there; the parent waits, copies that file to the
 * target with every write checked, then removes the temporary file and folder whether or not the
 * copy worked. Draw must set device, file, geometry and background before plinit, and sizes the
 * whole layout from the letter height measured after the text scale is set. CheckPlotTarget is
 * meant to run earlier, before the long work. Every failure is thrown as an AudioError whose
 * message begins with the path.
 */
#include "dsp/report/Plotter.h"

#include <fcntl.h>
#include <plplot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Format.h"
#include "dsp/core/AudioFile.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/report/PlotAxes.h"
#include "dsp/report/PlotLayout.h"
#include "dsp/report/PlotPanels.h"
#include "dsp/report/ReportWriter.h"

namespace emesig::dsp {

namespace {

// The page: 1400 x 1900 pixels as PNG, the same shape in points (A4's width) as SVG or PDF.
constexpr const char* kPngGeometry = "1400x1900";
constexpr const char* kVectorGeometry = "842x1140";
// The file's name over everything, larger than the panels' text.
constexpr double kTitleScale = 1.0;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each branch writes exactly one '\n', which Title splits on; in the two "no signal" branches it
// comes last, so the third title line is empty.
std::string Figures(const ReceiverResult& r) {
  char line[400];
  // Offsets with their sign, and never a "-0.00" from a drift that rounds to none.
  const std::string drift = Fixed(r.driftHzPerMin, 2, Sign::kAlways, NegativeZero::kAsZero);
  const std::string clock = Fixed(r.clockPpm, 1, Sign::kAlways, NegativeZero::kAsZero);
  if (r.signalFound) {
    std::snprintf(
        line, sizeof line,
        "signal found: carrier %.2f Hz at 0 s, drift %s Hz/min, line width %.2f Hz, chip clock %s ppm\n"
        "SNR %.1f dB in 2500 Hz, C/N0 %.1f dB-Hz, Eb/N0 %.1f dB; %zu characters",
        r.carrierHz, drift.c_str(), r.carrier.spreadHz, clock.c_str(), r.snrDb2500, r.cn0DbHz, r.ebN0Db,
        r.characters.size());
  } else if (r.carrierOnly) {
    std::snprintf(
        line, sizeof line,
        "carrier only: a line at %.2f Hz, drift %s Hz/min\nno code on it (evidence %.1f, needed %.1f)",
        r.carrierHz, drift.c_str(), r.codeEvidence, r.codeThreshold);
  } else if (!r.carrier.searched) {
    std::snprintf(line, sizeof line, "no signal: %s\n", TooShortToSearch(r).c_str());
  } else {
    std::snprintf(line, sizeof line, "no signal: the best line %.2f x noise, the threshold %.2f\n",
                  r.carrier.score, r.carrier.threshold);
  }
  return line;
}

void Title(const ReceiverResult& r, const PlotRequest& q, PanelBox box, double letter) {
  char options[300];
  std::snprintf(options, sizeof options,
                "%.0f s at %.0f Hz, channel %d of %d; search %.1f Hz +-%.0f Hz, drift up to %.0f Hz/min%s%s",
                r.seconds, r.inputRate, q.channel, std::max(r.channels, 1), q.options.search.centreHz,
                q.options.search.halfWidthHz, q.options.search.maxDriftHzPerMin,
                q.options.expect.empty() ? "" : ", expecting ", q.options.expect.c_str());
  const std::string figures = Figures(r);
  const size_t split = figures.find('\n');
  // The window counts in letter heights down from the block's top.
  plvpor(box.left, box.right, box.bottom, box.top);
  // x runs 0 to 1 across the box and y from minus the box's height in letters up to 0, so y = -1
  // is one letter below the top; the three note lines fall at -2.9, -4.35 and -5.8.
  plwind(0, 1, -box.Height() / letter, 0);
  plcol0(kBlack);
  plschr(0, kTitleScale);
  plptex(0, -1.0, 1, 0, 0, PlotText("emesig-rx: " + q.title).c_str());
  plschr(0, kNoteScale);
  const std::string lines[3] = {options, figures.substr(0, split), figures.substr(split + 1)};
  for (int i = 0; i < 3; ++i) plptex(0, -2.9 - 1.45 * i, 1, 0, 0, PlotText(lines[i]).c_str());
  // The panels' layout was computed for letters of kTextScale, so that scale is restored before
  // any panel draws.
  plschr(0, kTextScale);
}

void Draw(const ReceiverResult& r, const PlotRequest& q, const std::string& device, const std::string& path) {
  plsdev(device.c_str());
  plsfnam(path.c_str());
  // Vector formats take the size in points, the PNG in pixels.
  plsetopt("geometry", device == "pngcairo" ? kPngGeometry : kVectorGeometry);
  plscolbg(255, 255, 255);
  plinit();
  SetInks();
  pladv(0);
  plschr(0, kTextScale);
  // Measured after plschr, so it is the panels' letter height that every row of the layout is
  // scaled by.
  const double letter = LetterHeight();
  const PlotLayout layout = PageLayout(letter);
  Title(r, q, layout.title, letter);
  WideSpectrumPanel(r, q, layout.spectrum);
  LagCorrelationPanel(r, layout.lag);
  WaterfallPanel(r, q, layout.waterfall, layout.colourBar);
  CarrierPanels(r, layout);
  CharacterPanel(r, q, layout);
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
  // A read of 0 ends the copy; EINTR is retried, and any other error stops both loops with its
  // errno kept.
  for (ssize_t got; error == 0 && (got = read(in, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    // A short write continues from where it stopped, so the whole buffer is written or an error is
    // recorded.
    for (ssize_t put = 0; error == 0 && put < got;) {
      ssize_t n = write(out, buffer + put, static_cast<size_t>(got - put));
      if (n < 0 && errno != EINTR)
        error = errno;
      else if (n > 0)
        put += n;
    }
  }
  close(in);
  // An error from closing the output is reported too, unless an earlier error is already being
  // reported.
  if (close(out) != 0 && error == 0) error = errno;
  if (error != 0) throw Failed(to, std::strerror(error));
}

}  // namespace

void CheckPlotTarget(const std::string& path, const FileIdentity& input) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failed(path, "is a directory");
    if (input.SameFileAs(
            FileIdentity{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})) {
      throw Failed(path, "is the input file");
    }
    // Opened for appending, nothing is changed yet.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw Failed(path, std::strerror(errno));
    close(fd);
    return;
  }
  // No file is there: creating one exclusively tests that the folder lets it be written, and
  // unlinking it leaves the folder as it was.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw Failed(path, std::strerror(errno));
  close(fd);
  unlink(path.c_str());
}

std::string PlotDevice(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder's name, so "out.d/plot" is a name without an
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "pngcairo";
  std::string ext = Upper(path.substr(dot));
  if (ext == ".PNG") return "pngcairo";
  if (ext == ".SVG") return "svgcairo";
  if (ext == ".PDF") return "pdfcairo";
  return {};
}

void DrawPlot(const ReceiverResult& r, const PlotRequest& q, const std::string& path) {
  const std::string device = PlotDevice(path);
  if (device.empty()) throw Failed(path, "the plot's name ends in .png, .svg or .pdf");
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X's inside the string itself, giving a folder only this run uses.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/emesig-plot-XXXXXX";
  if (!mkdtemp(dir.data()))
    throw Failed(path, std::string("no temporary folder to draw in: ") + std::strerror(errno));
  const std::string drawn = dir + "/plot";
  // Buffered stdio output is written now so the child does not start with a copy of it.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The child's stdout and stderr go to /dev/null, so the library's messages never reach the
    // caller's terminal.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    Draw(r, q, device, drawn);
    // _exit ends the child without running exit handlers or flushing stdio buffers it shares with
    // the parent.
    _exit(0);
  }
  int status = 0;
  // Counted as drawn only when the fork worked and the child exited normally with status 0; a
  // signal, a nonzero exit or a fork failure (child -1) all fail.
  bool drawnOk =
      child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
