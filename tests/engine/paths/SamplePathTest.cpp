// Which sample path the engine takes, counted by the test build of the
// engine: a change that silently drops a setting users hit into the slower
// segment loop fails here, long before a benchmark shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "DelayEngine.h"

namespace {

using namespace quelta;

// The engine also counts segment and changed frames, but those have no value here, so a case can't
// name them as the path it expects.
enum class Path { steady, split, frame, steadyFrame };

// One setting and the path that should take nearly all its frames. The changes are laid over
// factory program 0, so an empty list tests that program as it stands.
struct PathCase {
  const char* name;
  std::vector<std::pair<Parameter, float>> changes;
  // Frames per process call. It must be above 0, since the feeding loop steps by it.
  int block;
  // Silences only the counted frames; the warm-up is noise in every case, so the delay memory
  // still holds signal when the silence begins.
  bool silent;
  Path expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SamplePaths : public testing::TestWithParam<PathCase> {};

// Warms one engine up, clears its counters, runs 4 * 4096 frames and compares the expected path's
// counter with the sum of them all.
TEST_P(SamplePaths, TheFastPathTakesTheFrames) {
  const PathCase& c = GetParam();
  auto engine = std::make_unique<DelayEngine>();
  engine->resetClockMode();
  for (int k = 0; k < kNumParameters; ++k) engine->setParameter(k, kFactoryProgram0[k]);
  engine->resume(44100.0f);
  // These come after resume, so they reach an engine already set up with the program's values; the
  // warm-up below gives it time to settle on them.
  for (auto [index, value] : c.changes) engine->setParameter(index, value);

  // 3 s of noise to fill the delay memory and settle the smoothers, then
  // 16384 frames counted.
  constexpr int kFrames = 4096;
  std::vector<float> noise(kFrames), silence(kFrames, 0.0f), outL(kFrames), outR(kFrames);
  // A fixed seed gives each case the same noise on every run. Unsigned arithmetic wraps, and the
  // top 24 bits of the state fit a float exactly, so values lie from -0.5 to just below 0.5: the
  // first state is 87628868, shifted to 342300, which gives about -0.48.
  unsigned state = 12345u;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  // Feeds one whole buffer to both channels, with no tempo or song position from a host. When the
  // block does not divide 4096 the last call is shorter: blocks of 7 end with a single frame.
  const auto run = [&](const std::vector<float>& in) {
    for (int j = 0; j < kFrames; j += c.block)
      engine->process(in.data() + j, in.data() + j, outL.data() + j, outR.data() + j,
                      std::min(c.block, kFrames - j), std::nullopt, std::nullopt);
  };
  // 33 * 4096 = 135168 frames, about 3.07 s at 44100 Hz.
  for (int k = 0; k < 33; ++k) run(noise);
  // Cleared only after the warm-up; its frames would otherwise break the exact total checked
  // below.
  engine->pathCounts = {};
  for (int k = 0; k < 4; ++k) run(c.silent ? silence : noise);

  const DelayEngine::PathCounts& n = engine->pathCounts;
  // The six counters must add up to 16384, so a frame counted twice or not at all fails here
  // before the share is judged.
  const long total = n.steady + n.split + n.segment + n.frame + n.changedFrame + n.steadyFrame;
  ASSERT_EQ(total, 4 * kFrames);
  // The share is taken in whole numbers: 16384 * 99 / 100 is 16220, so up to 164 frames may go
  // another way.
  const long fast = c.expected == Path::steady  ? n.steady
                    : c.expected == Path::split ? n.split
                    : c.expected == Path::frame ? n.frame
                                                : n.steadyFrame;
  // A stretch may fall back where a position wraps or a stretch ends.
  EXPECT_GE(fast, total * 99 / 100) << "steady " << n.steady << ", split " << n.split
                                    << ", segment " << n.segment << ", frame " << n.frame
                                    << ", changed frame " << n.changedFrame
                                    << ", steady frame " << n.steadyFrame;
}

// Block length alone does not decide the path: at 16 frames program 0 expects steadyFrame, but the
// kManVCO 0.6 case expects steady. Case names become part of the test names, so each must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, SamplePaths,
    testing::Values(
        PathCase{"Program0", {}, 512, false, Path::steady},
        PathCase{"Program0Block64", {}, 64, false, Path::steady},
        PathCase{"Program0Block16", {}, 16, false, Path::steadyFrame},
        PathCase{"Program0Block8", {}, 8, false, Path::steadyFrame},
        PathCase{"Program0Block7", {}, 7, false, Path::steadyFrame},
        PathCase{"Program0Block6", {}, 6, false, Path::steadyFrame},
        PathCase{"Program0Block5", {}, 5, false, Path::steadyFrame},
        PathCase{"Program0Block4", {}, 4, false, Path::steadyFrame},
        PathCase{"Program0Block3", {}, 3, false, Path::steadyFrame},
        PathCase{"Program0Block2", {}, 2, false, Path::steadyFrame},
        PathCase{"Program0SilenceBlock4", {}, 4, true, Path::steadyFrame},
        PathCase{"FeedbackHighCutBlock4", {{kDlyTime, 0.15625f}, {kFbck, 0.5f}, {kHiCut, 0.75f}},
                 4, false, Path::steadyFrame},
        PathCase{"FeedbackHighCutBlock16", {{kDlyTime, 0.15625f}, {kFbck, 0.5f}, {kHiCut, 0.75f}},
                 16, false, Path::steadyFrame},
        PathCase{"LongestDelayBlock7", {{kDlyTime, 1.0f}, {kFbck, 0.5f}}, 7, false,
                 Path::steadyFrame},
        PathCase{"Program0Silence", {}, 512, true, Path::steady},
        PathCase{"TwoTicks", {{kManVCO, 0.0f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks1", {{kManVCO, 1.0f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks075", {{kManVCO, 0.75f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks025", {{kManVCO, 0.25f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicksBlock16", {{kManVCO, 0.6f}}, 16, false, Path::steady},
        // Ratios whose phase takes millions of samples to repeat (1.82, 1.11,
        // 0.91 ticks per sample) and ones that repeat soon (1.67, 0.71).
        PathCase{"ScheduledTicks005", {{kManVCO, 0.05f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks01", {{kManVCO, 0.1f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks04", {{kManVCO, 0.4f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks06", {{kManVCO, 0.6f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks09", {{kManVCO, 0.9f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks04Block8", {{kManVCO, 0.4f}}, 8, false, Path::steady},
        // The manual clock's dearest settings, near two ticks per sample and
        // below one, whose phase does not repeat either.
        PathCase{"ScheduledTicks001", {{kManVCO, 0.01f}}, 512, false, Path::steady},
        PathCase{"ScheduledTicks055", {{kManVCO, 0.55f}}, 512, false, Path::steady},
        PathCase{"DelayDoubling", {{kDlyx2, 1.0f}}, 512, false, Path::steady},
        PathCase{"FeedbackHighCut", {{kDlyTime, 0.15625f}, {kFbck, 0.5f}, {kHiCut, 0.75f}}, 512,
                 false, Path::steady},
        PathCase{"EnvelopeSweep", {{kDepth, 1.0f}, {kWaveform, 0.5f}}, 512, false, Path::split},
        PathCase{"Program0OneFrame", {}, 1, false, Path::steadyFrame},
        PathCase{"FeedbackHighCutOneFrame",
                 {{kDlyTime, 0.15625f}, {kFbck, 0.5f}, {kHiCut, 0.75f}}, 1, false,
                 Path::steadyFrame},
        PathCase{"ScheduledTicksBlock4", {{kManVCO, 0.25f}}, 4, false, Path::frame},
        PathCase{"EnvelopeSweepOneFrame", {{kDepth, 1.0f}, {kWaveform, 0.5f}}, 1, false,
                 Path::frame}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
