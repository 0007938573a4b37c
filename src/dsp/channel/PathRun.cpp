#include "dsp/channel/PathRun.h"

#include "dsp/channel/InputPasses.h"
#include "dsp/core/AudioFile.h"

namespace emesig::dsp {

namespace {

// Output is handed to the writer about a mebibyte at a time: memory stays the same
// whatever the file's length.
constexpr size_t kWriteSamples = (size_t{1} << 20) / sizeof(double);

// The input is read three times: twice for its signal's power, once for the path,
// whose noise, fading and writing cost about five times a measuring pass (a
// 10-minute file: 0.5 s each measuring pass, 2.7 s the last).
constexpr double kMeasuringPassCost = 1, kPathPassCost = 5;

// The noise level follows the signal's power: measured over the whole input first.
ActivePower MeasureInput(InputPasses& passes, const AudioReader& reader, double rate,
                         const PathSettings& settings) {
  std::vector<double> block;
  ActivePower power(rate);
  while (passes.Next(block)) power.Add(block);
  power.NextPass();
  passes.Rewind();
  while (passes.Next(block)) power.Add(block);
  if (power.Samples() == 0) throw AudioError(reader.Name() + ": the file holds no audio samples");
  // The noise is set against the signal's power: silence has none to set it against.
  if (settings.snrDb && power.Power() <= 0) {
    throw AudioError(reader.Name() + ": the input is silent, and --snr sets the noise against its signal");
  }
  return power;
}

// The last pass: the delay's lead, then the input through the stage (when there is
// one) and the path, into the writer.
void WritePath(InputPasses& passes, PathStage* stage, PathModel& path, PcmWriter& writer) {
  std::vector<double> block, stretched, written;
  auto feed = [&](const std::vector<double>& x) {
    if (!stage) return path.Process(x, written);
    stretched.clear();
    stage->Process(x, stretched);
    path.Process(stretched, written);
  };
  passes.Rewind();
  while (path.Lead(written)) {
    writer.Write(written);
    written.clear();
  }
  while (passes.Next(block)) {
    feed(block);
    if (written.size() >= kWriteSamples) {
      writer.Write(written);
      written.clear();
    }
  }
  if (stage) {
    stretched.clear();
    stage->Finish(stretched);
    path.Process(stretched, written);
  }
  path.Finish(written);
  writer.Write(written);
  writer.Close();
}

}  // namespace

PathReport RunPath(const PathRunConfig& config, const PathPlan& plan) {
  AudioReader reader(config.in);
  if (reader.Identity().SameFileAs(IdentityOfOutput(config.out))) {
    throw AudioError(ShownName(config.out, true) + ": is the input file; write the output elsewhere");
  }
  PathSettings settings = config.settings;
  const double trueRate = RecordingClockRate(config.rate, settings);
  InputPasses passes(reader, trueRate);
  if (config.progress)
    passes.Follow(config.progress, {kMeasuringPassCost, kMeasuringPassCost, kPathPassCost});
  const ActivePower power = MeasureInput(passes, reader, trueRate, settings);
  // What depends on the input's length (the Moon's figures) comes before the path.
  std::unique_ptr<PathStage> stage;
  if (plan) stage = plan(trueRate, static_cast<double>(power.Samples()) / trueRate, settings);
  PathModel path(config.rate, settings, power.Power(), power.Samples());
  PcmWriter writer(config.out, config.rate);
  WritePath(passes, stage.get(), path, writer);
  return path.Report();
}

}  // namespace emesig::dsp
