// The live deep search's CPU minute by minute over a recording, in virtual time
// (each search waited for where it starts, as a replay does), against the file
// search of the same audio; and whether the whole result is the file search's:
//   ListenDeepCost FILE [LIMIT_SECONDS [THREADS]]
// One line per minute of audio: the CPU spent while it was heard (the front end and
// any search started in it), the run's so far, and each search told in it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/deep/DeepSearch.h"
#include "listen/LiveDeepSearch.h"

namespace {

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string Told(const std::vector<emesig::listen::DeepReport>& reports) {
  std::string told;
  for (const auto& r : reports) {
    char text[96];
    std::snprintf(text, sizeof text, "%s%.1f min%s pfa %.3g", told.empty() ? "" : "; ", r.result.seconds / 60,
                  r.whole ? " (whole)" : "", r.result.FalseAlarmProbability());
    told += text;
  }
  return told;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig;
  if (argc < 2) {
    std::fprintf(stderr, "usage: ListenDeepCost FILE [LIMIT_SECONDS [THREADS]]\n");
    return 2;
  }
  listen::LiveDeepSettings settings;
  settings.virtualTime = true;
  if (argc > 2) settings.limitSeconds = std::atof(argv[2]);
  if (argc > 3) settings.search.threads = std::atoi(argv[3]);
  dsp::AudioReader reader(argv[1]);
  const double rate = reader.Rate();
  const auto minute = static_cast<size_t>(60 * rate);
  std::vector<emesig::listen::DeepReport> all;
  std::printf("| minute | CPU s in it | CPU s so far | searches told |\n|---|---|---|---|\n");
  const double start = CpuSeconds();
  double last = start;
  {
    listen::LiveDeepSearch deep(settings, rate);
    std::vector<double> block;
    std::vector<float> samples;
    for (int m = 1;; ++m) {
      std::vector<listen::DeepReport> reports;
      size_t taken = 0;
      for (reader.Read(block, rate / 10); !block.empty(); reader.Read(block, rate / 10)) {
        samples.assign(block.begin(), block.end());
        deep.Push(samples, reports);
        taken += block.size();
        if (taken >= minute) break;
      }
      const bool end = taken < minute;
      if (end) deep.Finish(reports, [] { return false; });
      const double now = CpuSeconds();
      std::printf("| %d | %.1f | %.1f | %s |\n", m, now - last, now - start, Told(reports).c_str());
      std::fflush(stdout);
      last = now;
      all.insert(all.end(), reports.begin(), reports.end());
      if (end) break;
    }
  }
  const double live = CpuSeconds() - start, livePeak = PeakMegabytes();
  dsp::AudioReader again(argv[1]);
  dsp::DeepSearchSettings file = settings.search;
  file.durationSeconds = settings.limitSeconds;
  dsp::Progress quiet(false);
  const double before = CpuSeconds();
  const dsp::DeepSearchResult searched = dsp::DeepSearch(again, file, quiet);
  const double fileCpu = CpuSeconds() - before;
  const bool same =
      !all.empty() && all.back().whole && dsp::DeepJson(all.back().result) == dsp::DeepJson(searched);
  std::printf(
      "\nlive run %.1f s of CPU (peak memory %.0f MB), the file search of the same %.1f min %.1f s: "
      "%.2f times it; the whole result %s the file search's\n",
      live, livePeak, searched.seconds / 60, fileCpu, live / fileCpu, same ? "is" : "is NOT");
  return same ? 0 : 1;
}
