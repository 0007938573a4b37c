#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/core/SignalFormat.h"
#include "dsp/report/CarrierTrace.h"
#include "dsp/report/CharacterMarks.h"
#include "dsp/report/LabelSpread.h"
#include "dsp/report/PlotAxes.h"
#include "dsp/report/PlotLayout.h"
#include "dsp/report/Plotter.h"
#include "support/ScratchDir.h"

namespace emesig::dsp {
namespace {

TEST(Plot, PhaseWrapsToHalfATurnEachSide) {
  struct Case {
    double in, out;
  } cases[] = {{0, 0},     {179.5, 179.5}, {180, 180}, {-180, 180},    {180.5, -179.5}, {-190, 170},
               {540, 180}, {720, 0},       {-721, -1}, {36000.5, 0.5}, {-35999, 1}};
  for (const Case& c : cases) EXPECT_NEAR(WrappedDegrees(c.in), c.out, 1e-9) << c.in;
}

// A carrier a quarter hertz above the tracked line, on a drifting line: the
// phase turns 90 degrees a second and stays wrapped, the frequency strip reads
// the line plus the quarter hertz all along.
TEST(Plot, CarrierTraceWrapsThePhaseAndReadsTheFrequency) {
  ReceiverResult r;
  r.carrierHz = 1000;
  r.driftHzPerMin = 6;
  r.chipOffsetSeconds = 0.5;
  const double offsetHz = 0.25, seconds = 60;
  const auto chips = static_cast<size_t>(seconds / kChipSeconds);
  for (size_t k = 0; k < chips; ++k) {
    const double t = static_cast<double>(k) * kChipSeconds;
    r.reference.push_back(2.0 * std::polar(1.0, 2 * std::numbers::pi * offsetHz * t));
  }
  const CarrierTrace c = TraceCarrier(r);
  ASSERT_LE(c.seconds.size(), kMostTracePoints);
  ASSERT_GT(c.seconds.size(), kMostTracePoints / 2);
  EXPECT_NEAR(c.seconds.front(), 0.5, 0.05);
  for (size_t i = 0; i < c.phase.size(); ++i) {
    EXPECT_GT(c.phase[i], -180);
    EXPECT_LE(c.phase[i], 180);
    EXPECT_NEAR(c.amplitude[i], 0, 1e-9);
  }
  ASSERT_FALSE(c.slopeSeconds.empty());
  for (size_t i = 0; i < c.slopeSeconds.size(); ++i) {
    EXPECT_NEAR(c.lineHz[i], 1000 + 0.1 * c.slopeSeconds[i], 1e-9);
    EXPECT_NEAR(c.frequencyHz[i] - c.lineHz[i], offsetHz, 1e-3);
  }
}

TEST(Plot, TickStepsAreRoundAndFit) {
  struct Case {
    double span;
    int most;
    double step;
  } cases[] = {{360, 4, 100}, {360, 8, 50},    {0.6, 4, 0.2}, {0.6, 12, 0.05},
               {120, 12, 10}, {3600, 10, 500}, {7, 3, 5},     {-20, 4, 5}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TickStep(c.span, c.most), c.step) << c.span << " in " << c.most;
    EXPECT_LE(std::abs(c.span) / TickStep(c.span, c.most), c.most + 1e-9);
  }
  // A steady carrier's half hertz still gets two numbers.
  EXPECT_NEAR(AxisStep(998.3, 998.8, 2), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(AxisStep(150, 0, 12), 20);
  EXPECT_EQ(MostTicks(0.07, 0.006), 6);
  EXPECT_EQ(MostTicks(0.001, 0.006), 2);
}

// Labels never overlap, stay inside the range when they fit there, and keep to
// their marks when there is room.
TEST(Plot, LabelsSpreadApartInsideTheRange) {
  struct Case {
    std::vector<SpreadLabel> labels;
    std::vector<double> expected;  // empty: only the properties are checked
  } cases[] = {
      {{{10, 4}, {50, 4}, {90, 4}}, {10, 50, 90}},
      {{{0, 10}, {1, 10}, {2, 10}}, {5, 16, 27}},                // the first stage clipped before
      {{{98, 10}, {99, 10}, {100, 10}}, {73, 84, 95}},           // against the far end
      {{{20, 12}, {21, 12}, {22, 12}, {23, 12}, {60, 12}}, {}},  // a run of short stages
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> at = SpreadLabels(c.labels, 1, 0, 100);
    ASSERT_EQ(at.size(), c.labels.size());
    for (size_t i = 0; i < at.size(); ++i) {
      if (!c.expected.empty()) {
        EXPECT_NEAR(at[i], c.expected[i], 1e-9);
      }
      EXPECT_GE(at[i] - c.labels[i].size / 2, -1e-9);
      EXPECT_LE(at[i] + c.labels[i].size / 2, 100 + 1e-9);
      if (i > 0) {
        EXPECT_GE(at[i] - at[i - 1], (c.labels[i].size + c.labels[i - 1].size) / 2 + 1 - 1e-9);
      }
    }
  }
}

TEST(Plot, CharacterMarksTellWrongFromFailed) {
  struct Case {
    char character;
    bool parity;
    const char* expect;
    CharacterMark mark;
    const char* text;
    bool doubtful = false;
  } cases[] = {
      {'R', true, "RO", CharacterMark::kPassed, "R"},   {'Q', true, "RO", CharacterMark::kWrong, "Q"},
      {'Q', true, "", CharacterMark::kPassed, "Q"},     {'\x0F', true, "", CharacterMark::kWrong, "\\x0F"},
      {'R', false, "RO", CharacterMark::kFailed, "?"},  {'#', true, "", CharacterMark::kPassed, "#"},
      {' ', true, "", CharacterMark::kPassed, "\\x20"}, {'R', true, "RO", CharacterMark::kFlagged, "?", true},
  };
  for (const Case& c : cases) {
    CharacterReport report;
    report.character = c.character;
    report.parityOk = c.parity;
    report.doubtful = c.doubtful;
    EXPECT_EQ(MarkOf(report, c.expect), c.mark) << c.character;
    EXPECT_EQ(MarkText(report, c.mark), c.text);
  }
  EXPECT_STRNE(MarkMeaning(CharacterMark::kWrong), MarkMeaning(CharacterMark::kFailed));
  // PLplot's escape doubled after the one escaper's work; controls never raw.
  EXPECT_EQ(PlotText("a#b\x1b[2J\n"), "a##b\\e[2J\\n");
}

// Every panel inside the page, in rows from the top with room for a title
// above and an axis under each, the colour bar against the waterfall, the
// time strips on one time axis.
TEST(Plot, LayoutLeavesRoomForEveryPanelsText) {
  for (double line : {0.004, 0.006, 0.008}) {
    const PlotLayout p = PageLayout(line);
    const PanelBox column[] = {p.title, p.spectrum,  p.waterfall,  p.amplitude,
                               p.phase, p.frequency, p.characters, p.stages};
    for (const PanelBox& b : column) {
      EXPECT_GT(b.Height(), 2 * line);
      EXPECT_GE(b.bottom, 0);
      EXPECT_LE(b.top, 1);
      EXPECT_GE(b.left, 0);
      EXPECT_LE(b.right, 1);
    }
    for (size_t i = 2; i + 1 < std::size(column); ++i)
      EXPECT_GE(column[i - 1].bottom - column[i].top, (kAxisLines + kTitleLines) * line - 1e-12) << i;
    EXPECT_GE(p.characters.bottom - p.stages.top, 0.5 * line);
    EXPECT_LT(p.spectrum.right, p.lag.left);
    EXPECT_DOUBLE_EQ(p.colourBar.left, p.waterfall.right);
    EXPECT_DOUBLE_EQ(p.colourBar.top, p.waterfall.top);
    EXPECT_DOUBLE_EQ(p.colourBar.bottom, p.waterfall.bottom);
    for (const PanelBox& b : {p.phase, p.frequency, p.characters, p.stages}) {
      EXPECT_DOUBLE_EQ(b.left, p.amplitude.left);
      EXPECT_DOUBLE_EQ(b.right, p.amplitude.right);
    }
    EXPECT_DOUBLE_EQ(p.legend.bottom, p.characters.top);
  }
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A decoded run drawn in each format: the PNG is the page's size in pixels,
// the vector pages the same shape.
TEST(Plot, DrawsThePageInEachFormat) {
  ReceiverResult r;
  r.seconds = 40;
  r.inputRate = 12000;
  r.channels = 1;
  r.signalFound = true;
  r.carrierHz = 998.5;
  r.driftHzPerMin = 1;
  r.stages = {{Stage::Silence, 0, 2},
              {Stage::Sine, 2, 6},
              {Stage::Reversals64, 6, 7},
              {Stage::Reversals8, 7, 8},
              {Stage::Keying, 8, 40}};
  for (int i = 0; i < 20; ++i) {
    CharacterReport c;
    c.seconds = 8 + 1.5 * i;
    c.endSeconds = c.seconds + 1.4;
    c.character = i % 5 == 3 ? 'Q' : "RO"[i % 2];
    c.parityOk = i % 7 != 4;
    c.ebN0Db = 8 + i % 3;
    r.characters.push_back(c);
  }
  for (size_t k = 0; k < static_cast<size_t>(40 / kChipSeconds); ++k)
    r.reference.push_back(std::polar(1.0, 0.3 * static_cast<double>(k) * kChipSeconds));
  PlotRequest q;
  q.title = "run#1.wav";
  q.options.expect = "RO";
  q.options.search.centreHz = 961.5;
  q.options.search.halfWidthHz = 200;
  test::ScratchDir dir;
  DrawPlot(r, q, dir.Path("p.png"));
  std::ifstream png(dir.Path("p.png"), std::ios::binary);
  const std::string head(std::istreambuf_iterator<char>(png), {});
  ASSERT_GT(head.size(), 24u);
  EXPECT_EQ(head.substr(1, 3), "PNG");
  EXPECT_EQ(head.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(head, 16), 1400u);
  EXPECT_EQ(BigEndian(head, 20), 1900u);
  DrawPlot(r, q, dir.Path("p.svg"));
  std::ifstream svg(dir.Path("p.svg"));
  const std::string text(std::istreambuf_iterator<char>(svg), {});
  EXPECT_NE(text.find("width=\"842"), std::string::npos);
  EXPECT_NE(text.find("height=\"1140"), std::string::npos);
}

}  // namespace
}  // namespace emesig::dsp
