// The deep search beside a live decode: the held samples read back as a file, the
// searches as the minutes pass on the baseband made as the audio came, the whole
// one equal to the file search of the same audio, the limit, and an end that
// cancels a search still running.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/AudioFile.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/deep/DeepSearch.h"
#include "listen/HeardLive.h"
#include "listen/LiveDeepSearch.h"
#include "support/EmesigSignal.h"
#include "support/ScratchDir.h"

namespace emesig::listen {
namespace {

constexpr double kRate = test::kLiveRate;

// The keying far below where characters decode, heard at 12 kHz in 16-bit samples,
// as a live input gives them.
std::vector<float> Heard(double seconds, double snrDb) {
  emesig::test::EmesigScript script;
  script.endAt = seconds;
  dsp::PathSettings path;
  path.snrDb = snrDb;
  path.offsetHz = 12.5;
  path.driftHzPerMin = 0.2;
  path.seed = 11;
  return test::HeardLive(emesig::test::EmesigSignal(script).AsDouble(), path);
}

// A search narrow enough for a test: the model's clock is exact.
LiveDeepSettings Quick(double every, double limit, bool virtualTime) {
  LiveDeepSettings s;
  s.search.halfWidthHz = 40;
  s.search.clockPpm = 0;
  s.search.threads = 2;  // the suite runs a couple of tests at a time
  s.everySeconds = every;
  s.limitSeconds = limit;
  s.virtualTime = virtualTime;
  return s;
}

std::vector<DeepReport> Feed(LiveDeepSearch& deep, const std::vector<float>& audio, size_t block) {
  std::vector<DeepReport> reports;
  for (size_t i = 0; i < audio.size(); i += block)
    deep.Push(std::span<const float>(audio).subspan(i, std::min(block, audio.size() - i)), reports);
  EXPECT_TRUE(deep.Finish(reports, [] { return false; }));
  return reports;
}

// What `--deep FILE` finds in a recording of the same samples.
dsp::DeepSearchResult FileSearch(const std::vector<float>& audio, const dsp::DeepSearchSettings& settings,
                                 const std::string& name) {
  emesig::test::ScratchDir scratch;
  const std::string file = scratch.Path(name);
  {
    dsp::PcmWriter writer(file, static_cast<int>(kRate));
    writer.Write(std::vector<double>(audio.begin(), audio.end()));
    writer.Close();
  }
  dsp::AudioReader reader(file);
  dsp::Progress quiet(false);
  dsp::DeepSearchResult r = dsp::DeepSearch(reader, settings, quiet);
  return r;
}

void ExpectSameResult(const dsp::DeepSearchResult& live, const dsp::DeepSearchResult& file) {
  EXPECT_EQ(dsp::DeepJson(live), dsp::DeepJson(file));
  EXPECT_EQ(live.statistic, file.statistic);
  EXPECT_EQ(live.FalseAlarmProbability(), file.FalseAlarmProbability());
  EXPECT_EQ(live.offsetHz, file.offsetHz);
}

// In a replay each search is waited for where it starts: one result per interval,
// each over its own minutes and counted on its own, and the whole one at the end
// is the file search of the recording to the last digit.
TEST(LiveDeepSearch, GrowsWithTheAudioAndEndsWithTheFileSearch) {
  const std::vector<float> audio = Heard(50, -30);
  LiveDeepSettings settings = Quick(20, 1800, true);
  LiveDeepSearch deep(settings, kRate);
  const std::vector<DeepReport> reports = Feed(deep, audio, 600);
  ASSERT_EQ(reports.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(reports[i].whole);
    EXPECT_DOUBLE_EQ(reports[i].result.seconds, 20.0 * (i + 1));
    EXPECT_DOUBLE_EQ(reports[i].heardSeconds, reports[i].result.seconds);
  }
  // More audio, more tries counted, and a surer detection.
  EXPECT_GT(reports[1].result.hypotheses, reports[0].result.hypotheses);
  EXPECT_LT(reports[1].result.FalseAlarmProbability(), reports[0].result.FalseAlarmProbability());
  const DeepReport& whole = reports.back();
  EXPECT_TRUE(whole.whole);
  EXPECT_TRUE(whole.result.detected);
  EXPECT_NEAR(whole.result.seconds, 50, 1e-3);
  EXPECT_NEAR(whole.result.offsetHz, 12.5, 0.5);
  ExpectSameResult(whole.result, FileSearch(audio, settings.search, "whole.wav"));
}

// Each search is of all heard so far, so the next waits until that has doubled: a
// run's searches then cost about twice its last, not one search of it per minute.
TEST(LiveDeepSearch, SearchesAgainOnceTheAudioHasDoubled) {
  const std::vector<float> audio = Heard(45, -30);
  LiveDeepSearch deep(Quick(5, 1800, true), kRate);
  const std::vector<DeepReport> reports = Feed(deep, audio, 600);
  std::vector<double> searched;
  for (const DeepReport& r : reports) searched.push_back(std::round(r.result.seconds * 10) / 10);
  EXPECT_EQ(searched, (std::vector<double>{5, 10, 20, 40, 45}));
  EXPECT_TRUE(reports.back().whole);
}

// Live, the searches run while the audio keeps coming, however fast it comes: those
// that would start while one runs are skipped, and the whole one is still the file's.
TEST(LiveDeepSearch, LiveSkipsWhatItCannotKeepUpWithAndEndsTheSame) {
  const std::vector<float> audio = Heard(45, -30);
  LiveDeepSettings settings = Quick(5, 1800, false);
  LiveDeepSearch deep(settings, kRate);
  const std::vector<DeepReport> reports = Feed(deep, audio, 4096);
  ASSERT_FALSE(reports.empty());
  EXPECT_LE(reports.size(), 10u);
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_GT(reports[i].result.seconds, reports[i - 1].result.seconds - 1e-9);
  ASSERT_TRUE(reports.back().whole);
  ExpectSameResult(reports.back().result, FileSearch(audio, settings.search, "live.wav"));
}

// The baseband is made as the audio comes, in whatever blocks it comes, the search's
// centre moved first when it is not 961.5 Hz: the whole result is still the file's.
TEST(LiveDeepSearch, EndsWithTheFileSearchWhateverTheBlocksAndCentre) {
  const std::vector<float> audio = Heard(30, -30);
  const struct {
    size_t block;
    double centreHz;
  } cases[] = {{1, dsp::kSearchCentreHz}, {4097, dsp::kSearchCentreHz + 20}, {77, dsp::kSearchCentreHz - 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    LiveDeepSettings settings = Quick(20, 1800, true);
    settings.search.centreHz = c.centreHz;
    LiveDeepSearch deep(settings, kRate);
    const std::vector<DeepReport> reports = Feed(deep, audio, c.block);
    ASSERT_FALSE(reports.empty());
    ASSERT_TRUE(reports.back().whole);
    ExpectSameResult(reports.back().result, FileSearch(audio, settings.search, "blocks.wav"));
  }
}

// Past the limit nothing more is kept or searched: the whole result is that of the
// first minutes, told once the limit is reached and not searched again at the end.
TEST(LiveDeepSearch, StopsGrowingAtTheLimit) {
  const std::vector<float> audio = Heard(50, -30);
  LiveDeepSettings settings = Quick(20, 30, true);
  LiveDeepSearch deep(settings, kRate);
  const std::vector<DeepReport> reports = Feed(deep, audio, 600);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_DOUBLE_EQ(reports[0].result.seconds, 20);
  EXPECT_FALSE(reports[0].capped);
  EXPECT_DOUBLE_EQ(reports[1].result.seconds, 30);
  EXPECT_TRUE(reports[1].capped);
  EXPECT_TRUE(deep.Capped());
  EXPECT_TRUE(reports[2].whole);
  EXPECT_EQ(dsp::DeepJson(reports[2].result), dsp::DeepJson(reports[1].result));
  dsp::DeepSearchSettings first = settings.search;
  first.durationSeconds = 30;
  ExpectSameResult(reports[2].result, FileSearch(audio, first, "limit.wav"));
}

// A signal at the end cancels the search running and tells no whole result; so does
// the end of the object itself, with a search under way.
TEST(LiveDeepSearch, AnInterruptedEndCancelsTheRunningSearch) {
  const std::vector<float> audio = Heard(40, -30);
  LiveDeepSettings settings = Quick(10, 1800, false);
  settings.search.clockPpm = 500;  // slow enough to be caught running
  {
    LiveDeepSearch deep(settings, kRate);
    std::vector<DeepReport> reports;
    deep.Push(audio, reports);
    EXPECT_FALSE(deep.Finish(reports, [] { return true; }));
    for (const DeepReport& r : reports) EXPECT_FALSE(r.whole);
  }
  {
    LiveDeepSearch deep(settings, kRate);
    std::vector<DeepReport> reports;
    deep.Push(audio, reports);
  }
}

}  // namespace
}  // namespace emesig::listen
