#include <plplot.h>

#include <algorithm>
#include <array>

#include "dsp/core/Statistics.h"
#include "dsp/report/CharacterMarks.h"
#include "dsp/report/LabelSpread.h"
#include "dsp/report/PlotAxes.h"
#include "dsp/report/PlotPanels.h"

namespace emesig::dsp {

namespace {

// Letters in two rows, alternating, are drawn when neighbours in a row stand
// at least this many letter widths apart (half a letter between them): at the
// panel's size, else at the notes' smaller one.
constexpr double kLeastLetterPitch = 1.5;
// The letters' two rows over the dots, in letter heights of the panel's text.
constexpr double kLetterRowsHeight = 4.0;
// Eb/N0 shown at least over [0, 10] dB, with a dB of room under the lowest.
constexpr double kLeastTopDb = 10, kRoomUnderDb = 1;
// The stage strip: blocks in its lower part, names that do not fit in their
// block in a lane over them; a name fits with a letter's width each side.
constexpr double kBlockTop = 0.42, kLaneMiddle = 0.74;

struct MarkStyle {
  int symbol, ink;
};

MarkStyle StyleOf(CharacterMark mark) {
  // PLplot's symbols: 17 a filled dot, 11 a diamond, 5 a cross, 4 a ring.
  switch (mark) {
    case CharacterMark::kPassed: return {17, kBlue};
    case CharacterMark::kWrong: return {11, kOrange};
    case CharacterMark::kFailed: return {5, kRed};
    case CharacterMark::kFlagged: return {4, kPurple};
  }
  return {17, kBlue};
}

// The marks' meanings on the right of the panel's title line, right to left,
// on the title's centre line a letter over the panel.
void Legend(PanelBox box, const std::array<bool, kCharacterMarks>& shown) {
  plvpor(box.left, box.right, box.bottom, box.top);
  plwind(0, 1, 0, box.Height() / LetterHeight());
  double right = 1;
  const double y = 1.0;
  for (int i = kCharacterMarks - 1; i >= 0; --i) {
    if (!shown[static_cast<size_t>(i)]) continue;
    const auto mark = static_cast<CharacterMark>(i);
    const MarkStyle style = StyleOf(mark);
    plcol0(kBlack);
    plptex(right, y, 1, 0, 1, MarkMeaning(mark));
    right -= TextWidth(MarkMeaning(mark)) + TextWidth("  ");
    PLFLT x[1] = {right}, yy[1] = {y};
    plcol0(style.ink);
    plpoin(1, x, yy, style.symbol);
    right -= TextWidth("    ");
  }
}

// The letters' size: the panel's when neighbours in a row usually stand
// kLeastLetterPitch letters apart, else the notes'; 0 when not even those fit.
double LetterScale(const ReceiverResult& r) {
  std::vector<double> gaps;
  for (size_t i = 2; i < r.characters.size(); ++i)
    gaps.push_back(r.characters[i].seconds - r.characters[i - 2].seconds);
  const double usual = gaps.empty() ? 1e300 : Median(gaps);
  if (usual >= kLeastLetterPitch * TextWidth("W")) return kTextScale;
  if (usual >= kLeastLetterPitch * TextWidth("W", kNoteScale)) return kNoteScale;
  return 0;
}

void Marks(const ReceiverResult& r, const std::string& expect, double rowA, double rowB,
           std::array<bool, kCharacterMarks>& shown) {
  const double scale = LetterScale(r);
  // Where each row's last letter ends: a letter that would touch it (a
  // character close after another) is left out, its mark still drawn.
  double rowEnd[2] = {-1e300, -1e300};
  for (size_t i = 0; i < r.characters.size(); ++i) {
    const CharacterReport& c = r.characters[i];
    const CharacterMark mark = MarkOf(c, expect);
    const MarkStyle style = StyleOf(mark);
    shown[static_cast<size_t>(mark)] = true;
    PLFLT x[1] = {c.seconds}, y[1] = {c.ebN0Db};
    plcol0(style.ink);
    plpoin(1, x, y, style.symbol);
    if (scale == 0) continue;
    const std::string text = MarkText(c, mark);
    const double half = 0.5 * TextWidth(text, scale), pad = 0.25 * TextWidth("W", scale);
    double& end = rowEnd[i % 2];
    if (c.seconds - half < end + pad) continue;
    end = c.seconds + half;
    plschr(0, scale);
    plcol0(mark == CharacterMark::kPassed ? kBlack : style.ink);
    plptex(c.seconds, i % 2 ? rowB : rowA, 1, 0, 0.5, PlotText(text).c_str());
    plschr(0, kTextScale);
  }
  if (scale == 0) {
    plcol0(kAxis);
    plmtex("t", -1.5, 0.99, 1.0, "too many characters to name here: the report and --labels list them");
  }
}

void StageStrip(const ReceiverResult& r, PanelBox box, double seconds) {
  Axes(box, 0, seconds, 0, 1, "bcnst", "bc", 1);
  AxisNames("seconds", "");
  plcol0(kBlack);
  plmtex("lv", 1.0, 0.5, 1.0, "stages");
  if (r.stages.empty()) {
    plcol0(kAxis);
    plptex(0.5 * seconds, 0.5, 1, 0, 0.5, "no stages found");
  }
  std::vector<SpreadLabel> lane;
  std::vector<size_t> laneStage;
  plschr(0, kNoteScale);
  const double pad = TextWidth("m", kNoteScale);
  for (size_t i = 0; i < r.stages.size(); ++i) {
    const StageSpan& s = r.stages[i];
    PLFLT xs[4] = {s.beginSeconds, s.endSeconds, s.endSeconds, s.beginSeconds},
          ys[4] = {0, 0, kBlockTop, kBlockTop};
    plcol0(i % 2 ? kGreen : kBrown);
    plfill(4, xs, ys);
    const double mid = 0.5 * (s.beginSeconds + s.endSeconds);
    const double width = TextWidth(StageName(s.stage), kNoteScale);
    if (width + 2 * pad < s.endSeconds - s.beginSeconds) {
      plcol0(kPaper);
      plptex(mid, 0.5 * kBlockTop, 1, 0, 0.5, StageName(s.stage));
    } else {
      lane.push_back({mid, width});
      laneStage.push_back(i);
    }
  }
  const std::vector<double> at = SpreadLabels(lane, pad, 0, seconds);
  for (size_t k = 0; k < at.size(); ++k) {
    plcol0(kAxis);
    PLFLT xs[2] = {lane[k].at, at[k]}, ys[2] = {kBlockTop, kLaneMiddle - 0.6 * TextHeight(kNoteScale)};
    plline(2, xs, ys);
    plcol0(kBlack);
    plptex(at[k], kLaneMiddle, 1, 0, 0.5, StageName(r.stages[laneStage[k]].stage));
  }
  plschr(0, kTextScale);
}

}  // namespace

void CharacterPanel(const ReceiverResult& r, const PlotRequest& q, const PlotLayout& layout) {
  const char* title = "Eb/N0 per character";
  const double seconds = std::max(r.seconds, 1.0);
  if (r.characters.empty() && r.stages.empty()) {
    EmptyPanel(layout.characters, title, "no character decoded");
    return StageStrip(r, layout.stages, seconds);
  }
  double lo = 0, hi = kLeastTopDb;
  for (const CharacterReport& c : r.characters) {
    lo = std::min(lo, c.ebN0Db);
    hi = std::max(hi, c.ebN0Db);
  }
  // The letters' rows take a fixed height of the box over the data's range.
  const double rows = std::min(0.6, kLetterRowsHeight * LetterHeight() / layout.characters.Height());
  const double bottom = lo - kRoomUnderDb, top = bottom + (hi + kRoomUnderDb - bottom) / (1 - rows);
  Axes(layout.characters, 0, seconds, bottom, top, "bcst", "bcnstv");
  PanelTitle(title);
  AxisNames("", "Eb/N0, dB");
  const double letter = TextHeight();
  std::array<bool, kCharacterMarks> shown{true, true, true, false};
  Marks(r, q.options.expect, top - 1.4 * letter, top - 2.9 * letter, shown);
  Legend(layout.legend, shown);
  StageStrip(r, layout.stages, seconds);
}

}  // namespace emesig::dsp
