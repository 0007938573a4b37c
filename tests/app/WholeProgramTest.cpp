/*
 * Runs the whole program with a key script and checks the card's recording pass by pass and the
 * screen row by row. Analyse classifies each chip-sized chunk of the WAV and walks the five stages
 * in order, letting a new stage begin only at a 64-chunk pass boundary. Keyed chunks are matched
 * against the chips expected for the keyed text. Other tests check that equal inputs give
 * identical files, and that keys at chosen moments end the run with the screen and the recording
 * stopping where expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ExpectedSignal.h"
#include "support/RunProgram.h"
#include "support/ScreenLayout.h"
#include "support/WavFile.h"

namespace emesig::test {
namespace {

// The card plays one byte every 65 µs: about 15,384.6 bytes a second.
constexpr double kCardRate = 1e6 / 65;
constexpr double kPassSeconds = kPassBytes / kCardRate;

// Stages in the order they are heard; Analyse steps through them by their integer value.
enum class Stage { kSilence, kSine, kReversal64, kReversal8, kKeying };

// The chunk a stage puts at ring slot `slot` (0..63).
Chunk PatternAt(Stage stage, int slot) {
  switch (stage) {
    case Stage::kSilence: return Chunk::kSilence;
    case Stage::kSine: return Chunk::kPhase0;
    // Eight groups of eight slots alternating 180° and 0°, starting with 180°.
    case Stage::kReversal64: return (slot / 8) % 2 == 0 ? Chunk::kPhase180 : Chunk::kPhase0;
    case Stage::kReversal8: return slot % 2 == 0 ? Chunk::kPhase180 : Chunk::kPhase0;
    // Keying has no fixed pattern; Analyse compares it with the expected chips instead.
    case Stage::kKeying: break;
  }
  return Chunk::kOther;
}

// Splits what the card played into its stages, pass by pass: each pass is wholly
// the stage before it or the next one (the writer trails the card, so a new stage is
// first heard from a pass boundary), and the keyed chips follow each other.
struct HeardSignal {
  std::vector<int> stageStartPass;  // by stage, the pass where it is first heard
  size_t keyedChips = 0;
};

HeardSignal Analyse(const std::vector<uint8_t>& bytes, const std::vector<Chunk>& keyed) {
  HeardSignal heard;
  // Trailing bytes short of a whole chip are left out.
  const size_t chunks = bytes.size() / kChipBytes;
  // For keying, chunks are compared from where the previous keyed passes left off, and running
  // past the expected chips fails the pass.
  auto passFits = [&](int stage, size_t first, size_t end) {
    for (size_t chunk = first; chunk < end; ++chunk) {
      Chunk got = ClassifyChunk(&bytes[chunk * kChipBytes]);
      if (stage == static_cast<int>(Stage::kKeying)) {
        size_t chip = heard.keyedChips + (chunk - first);
        if (chip >= keyed.size() || got != keyed[chip]) return false;
      } else if (got != PatternAt(static_cast<Stage>(stage), static_cast<int>(chunk % 64))) {
        return false;
      }
    }
    return true;
  };
  int stage = 0;
  heard.stageStartPass.push_back(0);
  // A pass is 64 chunks; the last may be shorter when the recording stops mid-pass.
  for (size_t first = 0; first < chunks; first += 64) {
    size_t end = std::min(chunks, first + 64);
    // A pass that misfits the current stage must fit the next, which then starts there; a misfit
    // during keying, or in both stages, ends the analysis with a failure.
    if (!passFits(stage, first, end)) {
      if (stage == static_cast<int>(Stage::kKeying) || !passFits(stage + 1, first, end)) {
        ADD_FAILURE() << "pass " << first / 64 << " is neither stage " << stage << " nor the next";
        return heard;
      }
      ++stage;
      heard.stageStartPass.push_back(static_cast<int>(first / 64));
    }
    // Counted after the pass fits, so the next keying pass continues the chip sequence.
    if (stage == static_cast<int>(Stage::kKeying)) heard.keyedChips += end - first;
  }
  return heard;
}

// Alternates R and O from R: 3 gives "ROR".
std::string KeyedText(size_t characters) {
  std::string text;
  for (size_t i = 0; i < characters; ++i) text += (i % 2 == 0) ? 'R' : 'O';
  return text;
}

const std::vector<std::string> kLayout = ExpectedLayout();

// Only rows ended by a newline are kept; text after the last newline is dropped.
std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(screen.substr(start, end - start));
  }
  return rows;
}

TEST(WholeProgram, PlaysEveryStageInOrderAndKeysROWithoutAGap) {
  ScratchDir dir;
  ProgramRun run =
      RunEmesigBinary({"--fast", "--keys", "2,4,6,40", "--wav", dir.Path("out.wav"), "--screen", "-"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;

  WavContents wav = ReadWav(dir.Path("out.wav"));
  EXPECT_EQ(wav.info.samplerate, 15385);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(wav.info.channels, 1);
  // Analyse fails a keying pass that runs past these chips, so twenty characters must cover all
  // keying heard before 40 s.
  const std::vector<Chunk> keyed = KeyedChips(KeyedText(20));
  HeardSignal heard = Analyse(wav.bytes, keyed);
  ASSERT_EQ(heard.stageStartPass.size(), 5u) << "not every stage was heard";
  // Stage 0 starts at pass 0 by construction, so this checks that the sine begins at pass 1.
  EXPECT_EQ(heard.stageStartPass[1], 1) << "the first pass is silence, the sine follows";
  // Each later stage is heard within about a pass of its key.
  const double keyTimes[] = {2, 4, 6};
  for (int stage = 2; stage <= 4; ++stage) {
    double heardAt = heard.stageStartPass[stage] * kPassSeconds;
    EXPECT_GE(heardAt, keyTimes[stage - 2]) << "stage " << stage;
    EXPECT_LE(heardAt, keyTimes[stage - 2] + 2 * kPassSeconds) << "stage " << stage;
  }
  // Keying runs to the end: the recording stops at the last key.
  double seconds = wav.bytes.size() / kCardRate;
  EXPECT_NEAR(seconds, 40.0, 0.05);
  // At least as many chips as fit at 0.00832 s each between 40 s and two passes after the 6 s key.
  EXPECT_GT(heard.keyedChips, static_cast<size_t>((40 - 6 - 2 * kPassSeconds) / 0.00832));

  std::vector<std::string> rows = Rows(run.stdoutText);
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 0; row < 20; ++row) EXPECT_EQ(rows[row], kLayout[row]) << "row " << row + 1;
  // The echo window scrolled: complete lines alternate R and O, row 25 is under way.
  bool rowIsR = rows[20].rfind("R: ", 0) == 0;
  for (int row = 20; row < 24; ++row) {
    EXPECT_EQ(rows[row], EchoLine(rowIsR ? 'R' : 'O')) << "row " << row + 1;
    rowIsR = !rowIsR;
  }
  std::string next = EchoLine(rowIsR ? 'R' : 'O');
  // Row 25 holds the unfinished line, a prefix of the next full echo line.
  EXPECT_EQ(next.rfind(rows[24], 0), 0u) << "row 25 '" << rows[24] << "' does not begin " << next;
}

TEST(WholeProgram, SameInputsGiveByteIdenticalFiles) {
  ScratchDir dir;
  std::vector<std::string> files[2];
  for (int i = 0; i < 2; ++i) {
    std::string wav = dir.Path("run" + std::to_string(i) + ".wav");
    std::string screen = dir.Path("run" + std::to_string(i) + ".txt");
    ProgramRun run = RunEmesigBinary({"--fast", "--keys", "1,2,3,20", "--wav", wav, "--screen", screen});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    files[i] = {ReadTextFile(wav), ReadTextFile(screen)};
  }
  // Over 20 s of bytes, so the identical files are not near-empty ones.
  EXPECT_GT(files[0][0].size(), 20 * 15000u);
  EXPECT_TRUE(files[0][0] == files[1][0]) << "WAV files differ";
  EXPECT_EQ(files[0][1], files[1][1]);
}

struct EndingCase {
  const char* name;
  const char* keys;
  int promptsShown;   // how many of the three prompts appear
  bool codeTexts;     // the listing and closing texts on rows 14 to 19
  double endSeconds;  // when the card stops, roughly (bus time)
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class WholeProgramEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(WholeProgramEnding, EndsWithExit0AndPlaybackStopped) {
  const EndingCase& c = GetParam();
  ScratchDir dir;
  ProgramRun run = RunEmesigBinary(
      {"--fast", "--keys", c.keys, "--wav", dir.Path("out.wav"), "--screen", dir.Path("screen.txt")});
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<std::string> rows = Rows(ReadTextFile(dir.Path("screen.txt")));
  ASSERT_EQ(rows.size(), 25u);
  // Rows 11 to 13 hold the prompts; those not reached must be blank.
  for (int prompt = 0; prompt < 3; ++prompt) {
    EXPECT_EQ(rows[10 + prompt], prompt < c.promptsShown ? kLayout[10 + prompt] : "")
        << "row " << 11 + prompt;
  }
  for (int row = 13; row < 19; ++row) {
    EXPECT_EQ(rows[row], c.codeTexts ? kLayout[row] : "") << "row " << row + 1;
  }
  for (int row = 20; row < 25; ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  // The card stopped when the key was seen: nothing was recorded after it.
  WavContents wav = ReadWav(dir.Path("out.wav"));
  EXPECT_NEAR(wav.bytes.size() / kCardRate, c.endSeconds, 0.06);
}

// An extended key such as up or f1 at a prompt ends the run like any other key; at the third
// prompt, after 6 s, rows 14 to 19 already hold the code texts.
INSTANTIATE_TEST_SUITE_P(
    Keys, WholeProgramEnding,
    ::testing::Values(EndingCase{"KeyWaitingAtTheStart", "0", 0, false, 0.0},
                      EndingCase{"KeyWhileTheSineIsWritten", "0.3", 0, false, 0.3},
                      EndingCase{"KeyWhileThe64CyclePatternIsWritten", "2,2.03", 1, false, 2.03},
                      EndingCase{"TwoKeysInQuickSuccession", "2,2.001", 1, false, 2.0},
                      EndingCase{"ExtendedKeyAtAPrompt", "2:up", 1, false, 2.0},
                      EndingCase{"ExtendedKeyAtTheThirdPrompt", "2,4,6:f1", 3, true, 6.0}),
    [](const auto& info) { return std::string(info.param.name); });

// One key leaves the run waiting at the second prompt: exit 4, one stderr line naming the key
// script, and a WAV longer than 2 s.
TEST(WholeProgram, AKeyScriptThatCannotEndTheRunStopsWithExit4AndAValidWav) {
  ScratchDir dir;
  ProgramRun run = RunEmesigBinary({"--fast", "--keys", "2", "--wav", dir.Path("out.wav")});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.stderrText.find("key script"), std::string::npos) << run.stderrText;
  EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
  WavContents wav = ReadWav(dir.Path("out.wav"));
  EXPECT_GT(wav.bytes.size() / kCardRate, 2.0);
}

}  // namespace
}  // namespace emesig::test
