// The optimised engine against the plain reference implementation, bit for
// bit: outputs of every block, monitor values, and the whole state including
// the delay memory, over long runs of varied settings, sample rates, block
// sizes, channel layouts, host time answers and automation between blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "EngineTestSupport.h"

namespace {

struct Twin {
  std::unique_ptr<DelayEngine> engine = std::make_unique<DelayEngine>();
  std::unique_ptr<ReferenceEngine> reference = std::make_unique<ReferenceEngine>();
  std::vector<float> outEngL, outEngR, outRefL, outRefR;
  long blocks = 0;

  void set(int index, float value) {
    engine->setParameter(index, value);
    reference->setParameter(index, value);
  }
  void program(const float (&values)[18]) {
    applyProgram(*engine, values);
    applyProgram(*reference, values);
  }
  void resume(float rate) {
    engine->resume(rate);
    reference->resume(rate);
  }
  void suspend() {
    engine->suspend();
    reference->suspend();
  }
  void editorTempo(float value) {
    engine->setTempoFromEditor(value);
    reference->setTempoFromEditor(value);
  }
  void monitor() {
    float pe, pr, ke, kr;
    int ee, er, ne, nr;
    bool ce, cr;
    engine->getMonitorState(pe, ke, ee, ne, ce);
    reference->getMonitorState(pr, kr, er, nr, cr);
    ASSERT_EQ(floatBits(pe), floatBits(pr)) << "phase";
    ASSERT_EQ(floatBits(ke), floatBits(kr)) << "peak";
    ASSERT_EQ(ee, er) << "effectiveMs";
    ASSERT_EQ(ne, nr) << "nominalMs";
    ASSERT_EQ(ce, cr) << "cycleFlag";
  }
  // One block through both; the outputs must agree bit for bit.
  void block(const float* inL, const float* inR, bool stereoOut, int n,
             std::optional<double> hostTempo, std::optional<double> ppq) {
    const size_t size = static_cast<size_t>(n > 0 ? n : 1);
    outEngL.assign(size, 7.0f);
    outEngR.assign(size, 7.0f);
    outRefL.assign(size, 7.0f);
    outRefR.assign(size, 7.0f);
    engine->process(inL, inR, outEngL.data(), stereoOut ? outEngR.data() : nullptr, n,
                    hostTempo, ppq);
    reference->process(inL, inR, outRefL.data(), stereoOut ? outRefR.data() : nullptr, n,
                       hostTempo, ppq);
    ++blocks;
    for (int j = 0; j < n; ++j) {
      ASSERT_EQ(floatBits(outEngL[j]), floatBits(outRefL[j]))
          << "left sample " << j << " of block " << blocks << ": " << outEngL[j] << " vs "
          << outRefL[j];
      if (stereoOut) {
        ASSERT_EQ(floatBits(outEngR[j]), floatBits(outRefR[j]))
            << "right sample " << j << " of block " << blocks;
      }
    }
  }
  void sameState(bool withMemory) {
    const std::string diff = DelayEngineInspector::compare(*engine, *reference, withMemory);
    ASSERT_EQ(diff, "") << "after block " << blocks;
  }
};

// A signal of mixed character: noise, silence, loud bursts, a sine, clicks.
void fillSignal(TestRandom& rnd, std::vector<float>& l, std::vector<float>& r, int n) {
  l.resize(static_cast<size_t>(n > 0 ? n : 1));
  r.resize(l.size());
  const int kind = rnd.below(6);
  const float level = kind == 3 ? 4.0f : rnd.unit();
  const float freq = 0.001f + 0.2f * rnd.unit();
  for (int j = 0; j < n; ++j) {
    switch (kind) {
      case 0: l[j] = level * rnd.noise(); r[j] = level * rnd.noise(); break;
      case 1: l[j] = r[j] = 0.0f; break;
      case 2: l[j] = level * std::sin(freq * static_cast<float>(j)); r[j] = -l[j]; break;
      case 3: l[j] = level * rnd.noise(); r[j] = 0.5f * l[j]; break;
      case 4: l[j] = (rnd.below(50) == 0) ? 1.0f : 0.0f; r[j] = 0.0f; break;
      default: l[j] = 1e-30f * rnd.noise(); r[j] = 1e-39f; break;
    }
  }
}

// A value for parameter k: mostly ordinary, sometimes a switch edge or an
// out-of-range or NaN value.
float automationValue(TestRandom& rnd) {
  switch (rnd.below(12)) {
    case 0: return 0.0f;
    case 1: return 1.0f;
    case 2: return 0.5f;
    case 3: return rnd.chance(0.5f) ? -0.25f : 1.75f;
    case 4: return std::nanf("");
    default: return rnd.unit();
  }
}

std::optional<double> hostTempoAnswer(TestRandom& rnd, int mode) {
  switch (mode) {
    case 0: return std::nullopt;
    case 1: return 120.0;
    default:
      switch (rnd.below(8)) {
        case 0: return std::nullopt;
        case 1: return 20.0;
        case 2: return 500.0;
        case 3: return std::nan("");
        default: return 60.0 + 200.0 * rnd.unit();
      }
  }
}

void runRandomSession(uint64_t seed, float sampleRate, int blockCount) {
  TestRandom rnd(seed);
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(sampleRate);
  std::vector<float> inL, inR;
  double ppq = 0.0;
  const int timeMode = rnd.below(3);
  for (int b = 0; b < blockCount; ++b) {
    // Automation between blocks.
    const int changes = rnd.chance(0.3f) ? rnd.below(4) : 0;
    for (int c = 0; c < changes; ++c) twin.set(rnd.below(18), automationValue(rnd));
    if (rnd.chance(0.02f)) {
      // A sweep setting of interest: deep square, envelope or sine sweeps,
      // fast clock, doubled delay, repeat, clock mode.
      switch (rnd.below(7)) {
        case 0: twin.set(10, 1.0f); twin.set(11, 1.0f); break;
        case 1: twin.set(10, 1.0f); twin.set(11, 0.5f); break;
        case 2: twin.set(10, rnd.unit()); twin.set(11, 0.2f * rnd.unit()); twin.set(12, rnd.unit()); break;
        case 3: twin.set(9, 0.0f); twin.set(10, 0.0f); break;
        case 4: twin.set(4, 1.0f); break;
        case 5: twin.set(13, rnd.chance(0.5f) ? 1.0f : 0.0f); break;
        default: twin.set(15, 1.0f); twin.set(16, rnd.unit()); twin.set(17, rnd.unit()); break;
      }
    }
    if (rnd.chance(0.01f)) twin.program(kFactoryProgram0);
    if (rnd.chance(0.01f)) twin.editorTempo(rnd.unit());
    if (rnd.chance(0.003f)) twin.suspend();
    if (rnd.chance(0.003f)) {
      // Now and then the host resumes at another rate and back.
      constexpr float kOtherRates[] = {44100.0f, 48000.0f, 32000.0f};
      twin.resume(rnd.chance(0.5f) ? sampleRate : kOtherRates[rnd.below(3)]);
    }

    int n;
    switch (rnd.below(10)) {
      case 0: n = 1; break;
      case 1: n = rnd.chance(0.5f) ? 0 : 2 + rnd.below(DelayEngine::kShortBlock - 1); break;
      case 2: n = 512; break;
      case 3: n = 64; break;
      default: n = 1 + rnd.below(700); break;
    }
    fillSignal(rnd, inL, inR, n);
    const bool monoIn = rnd.chance(0.1f);
    const bool stereoOut = !rnd.chance(0.1f);
    std::optional<double> tempo = hostTempoAnswer(rnd, timeMode);
    std::optional<double> position;
    if (timeMode != 0 && !rnd.chance(0.1f)) {
      position = ppq;
      if (rnd.chance(0.01f)) position = std::nan("");
      if (rnd.chance(0.01f)) position = -3.5;
    }
    ppq += n * 120.0 / (sampleRate * 60.0);
    twin.block(inL.data(), monoIn ? inL.data() : inR.data(), stereoOut, n, tempo, position);
    if (::testing::Test::HasFatalFailure()) return;
    if (rnd.chance(0.05f)) {
      twin.monitor();
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (b % 64 == 0) {
      twin.sameState(false);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  twin.sameState(true);
}

class RandomSessions : public ::testing::TestWithParam<float> {};

TEST_P(RandomSessions, MatchTheReferenceBitForBit) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    runRandomSession(seed, GetParam(), 900);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, RandomSessions,
                         ::testing::Values(44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f,
                                           28500.0f));

// Each benchmarked setting, for several seconds of noise, with one change
// between blocks now and then.
struct Setting {
  const char* name;
  std::vector<std::pair<int, float>> changes;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class SteadySettings : public ::testing::TestWithParam<Setting> {};

TEST_P(SteadySettings, MatchTheReferenceOverLongRuns) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  for (auto [index, value] : GetParam().changes) twin.set(index, value);
  TestRandom rnd(42);
  std::vector<float> inL(512), inR(512);
  for (int b = 0; b < 400; ++b) {
    for (int j = 0; j < 512; ++j) {
      inL[j] = (b / 50) % 2 ? 0.0f : 0.8f * rnd.noise();
      inR[j] = (b / 50) % 2 ? 0.0f : 0.8f * rnd.noise();
    }
    if (b == 200) twin.set(6, 0.7f);
    twin.block(inL.data(), inR.data(), true, 512, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
  }
  twin.sameState(true);
  if (HasFatalFailure()) return;
  // Then host blocks of other sizes, whose stretches end anywhere relative to
  // the positions' wrap, the delay distance and the interpolation histories.
  constexpr int kSizes[] = {1, 7, 333, 64, 2, 128, 129, 3, 700};
  for (int b = 0; b < 300; ++b) {
    const int n = kSizes[b % 9];
    for (int j = 0; j < n; ++j) inL[j % 512] = inR[j % 512] = 0.6f * rnd.noise();
    std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      l[j] = inL[j % 512];
      r[j] = -0.5f * l[j];
    }
    twin.block(l.data(), r.data(), true, n, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
  }
  twin.sameState(true);
}

INSTANTIATE_TEST_SUITE_P(
    Bench, SteadySettings,
    ::testing::Values(Setting{"program0", {}}, Setting{"manVco0", {{9, 0.0f}}},
                      Setting{"squareDepth1", {{10, 1.0f}, {11, 1.0f}}},
                      Setting{"envelopeDepth1", {{10, 1.0f}, {11, 0.5f}}},
                      Setting{"envelopeHiCut", {{10, 1.0f}, {11, 0.5f}, {7, 1.0f}}},
                      Setting{"sineEnvelope", {{10, 1.0f}, {11, 0.3f}, {12, 0.6f}}},
                      Setting{"squareEnvelope", {{10, 1.0f}, {11, 0.7f}, {8, 1.0f}}},
                      Setting{"sineDepth1", {{10, 1.0f}, {11, 0.0f}, {12, 0.6f}}},
                      Setting{"doubled", {{4, 1.0f}}}, Setting{"powerOff", {{14, 0.0f}}},
                      Setting{"hiCutFeedback", {{7, 1.0f}, {6, 0.9f}}},
                      Setting{"repeat", {{13, 1.0f}}},
                      Setting{"shortDelay", {{3, 0.0005f}, {6, 0.5f}}},
                      Setting{"depthDrop", {{9, 0.0f}, {10, 1.0f}, {11, 1.0f}, {10, 0.0f}}},
                      Setting{"comparison", {{3, 0.15625f}, {6, 0.5f}, {7, 0.75f}}},
                      Setting{"manVco0HiCutFeedback", {{9, 0.0f}, {6, 0.6f}, {7, 1.0f}}},
                      Setting{"manVco0Doubled", {{9, 0.0f}, {4, 1.0f}, {6, 0.4f}}},
                      Setting{"longestDelay", {{3, 1.0f}, {6, 0.5f}}},
                      Setting{"doubledHiCutFeedback", {{4, 1.0f}, {6, 0.7f}, {7, 1.0f}}},
                      Setting{"invertedFeedback", {{8, 1.0f}, {5, 1.0f}, {6, 0.8f}, {7, 1.0f}}},
                      Setting{"manVco1", {{9, 1.0f}}}, Setting{"manVco075", {{9, 0.75f}}},
                      Setting{"manVco025Feedback", {{9, 0.25f}, {6, 0.7f}}},
                      Setting{"manVco090HiCutDoubled",
                              {{9, 0.9f}, {4, 1.0f}, {6, 0.5f}, {7, 1.0f}}},
                      Setting{"manVco010Inverted", {{9, 0.1f}, {8, 1.0f}, {6, 0.6f}}},
                      // Clock ratios whose phase repeats only after millions of
                      // samples: 1.11, 1.82, 0.91 and 0.96 ticks per sample, the
                      // last with a sample without a tick in about 26 only.
                      Setting{"manVco040", {{9, 0.4f}}},
                      Setting{"manVco005Feedback", {{9, 0.05f}, {6, 0.6f}}},
                      Setting{"manVco060HiCutFeedback", {{9, 0.6f}, {6, 0.5f}, {7, 1.0f}}},
                      Setting{"manVco054Feedback", {{9, 0.54f}, {6, 0.6f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks of 1 .. 7 frames at the nominal clock, where the short blocks take
// their steady form, through each reason that hands a block to the general
// form: a delay shorter than the block, the positions' wrap, a cycle wrap,
// a depth the envelope may let reach the clock, a negative zero at the read
// position, a repeat switch's fade, a delay change. (A sweep that has moved
// the clock leaves its phase off 0 for good.)
struct ShortBlockCase {
  const char* name;
  std::vector<std::pair<int, float>> changes;
  bool stereoOut;
  bool inPlace = false;  // the outputs into the input buffers, as hosts may ask
};

void PrintTo(const ShortBlockCase& c, std::ostream* os) { *os << c.name; }

class SteadyShortBlocks : public ::testing::TestWithParam<ShortBlockCase> {};

TEST_P(SteadyShortBlocks, MatchTheReference) {
  const ShortBlockCase& c = GetParam();
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  for (auto [index, value] : c.changes) twin.set(index, value);
  TestRandom rnd(17);
  float inL[DelayEngine::kShortBlock], inR[DelayEngine::kShortBlock];
  // Over 4 s, so that the positions wrap.
  for (int b = 0; b < 40000; ++b) {
    const int n = 1 + b % DelayEngine::kShortBlock;
    const bool quiet = b / 700 % 4 == 3;
    for (int j = 0; j < n; ++j) {
      inL[j] = quiet ? 0.0f : 0.7f * rnd.noise();
      inR[j] = quiet ? 0.0f : 0.5f * inL[j] + 0.3f * rnd.noise();
    }
    if (b == 4000)
      for (int k = 0; k < 12; ++k)
        DelayEngineInspector::plantAfterRead(*twin.engine, *twin.reference, k, -0.0f,
                                             k % 2 ? -0.0f : 0.25f);
    // Repeat on for a while now and then, at several places in the cycle.
    if (b % 6000 == 5000) twin.set(13, 1.0f);
    if (b % 6000 == 2000 && b > 6000) twin.set(13, 0.0f);
    if (b == 6500) twin.set(3, twin.engine->getParameter(3) * 0.5f);
    if (c.inPlace) {
      float engL[DelayEngine::kShortBlock], engR[DelayEngine::kShortBlock];
      std::copy(inL, inL + n, engL);
      std::copy(inR, inR + n, engR);
      twin.engine->process(engL, engR, engL, engR, n, std::nullopt, std::nullopt);
      twin.reference->process(inL, inR, inL, inR, n, std::nullopt, std::nullopt);
      for (int j = 0; j < n; ++j) {
        ASSERT_EQ(floatBits(engL[j]), floatBits(inL[j])) << "left sample " << j << " of block " << b;
        ASSERT_EQ(floatBits(engR[j]), floatBits(inR[j])) << "right sample " << j << " of block " << b;
      }
    } else {
      twin.block(inL, inR, c.stereoOut, n, std::nullopt, std::nullopt);
    }
    if (HasFatalFailure()) return;
    if (b % 61 == 0) {
      twin.sameState(false);
      if (HasFatalFailure()) return;
    }
  }
  twin.sameState(true);
}

// Short blocks at the nominal clock between blocks of the block loop and
// empty ones, over 4 s, so that both positions pass the memory's end: what a
// steady block carries on to the next one must not outlive a block of
// another path. The lengths step through the last frames before each end.
TEST(BitExact, SteadyShortBlocksBetweenOtherBlocks) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  TestRandom rnd(23);
  constexpr int kSizes[] = {1, 17, 1, 18, 0, 1, 19, 16, 17, 4, 0, 17};
  std::vector<float> inL(19), inR(19);
  long frames = 0;
  for (int b = 0; frames < 4 * 44100; ++b) {
    const int n = kSizes[b % 12];
    for (int j = 0; j < n; ++j) {
      inL[static_cast<size_t>(j)] = 0.7f * rnd.noise();
      inR[static_cast<size_t>(j)] = 0.7f * rnd.noise();
    }
    twin.block(inL.data(), inR.data(), true, n, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
    frames += n;
  }
  twin.sameState(true);
}

// Short blocks at the nominal clock under a host that loops three beats
// from a beat before the song's start: each jump back lands before a cycle
// boundary, which the cycle indicator (read, and so cleared, halfway
// through the loop) must see however far the song position had run on.
TEST(BitExact, SteadyShortBlocksFollowALoopingHost) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  TestRandom rnd(29);
  float inL[DelayEngine::kShortBlock], inR[DelayEngine::kShortBlock];
  double ppq = -1.0;
  bool read = false;
  for (int b = 0; b < 20000; ++b) {
    const int n = 1 + b % DelayEngine::kShortBlock;
    for (int j = 0; j < n; ++j) inL[j] = inR[j] = 0.5f * rnd.noise();
    twin.block(inL, inR, true, n, 120.0, ppq);
    if (HasFatalFailure()) return;
    twin.sameState(false);
    if (HasFatalFailure()) return;
    ppq += n * 120.0 / (44100.0 * 60.0);
    if (ppq >= 0.5 && !read) {
      twin.monitor();
      if (HasFatalFailure()) return;
      read = true;
    }
    if (ppq >= 2.0) {
      ppq = -1.0;
      read = false;
    }
  }
}

// A delay of n samples: its DlyTime value at 44100 Hz.
constexpr float delayOfSamples(float n) { return n / (44.1f * 3200.0f); }

INSTANTIATE_TEST_SUITE_P(
    Settings, SteadyShortBlocks,
    ::testing::Values(
        ShortBlockCase{"program0", {}, true}, ShortBlockCase{"monoOutput", {}, false},
        // A depth whose sweep never moves the period, but one the steady
        // form cannot rule out for loud envelopes.
        ShortBlockCase{"tinyDepth", {{10, 1e-8f}}, true},
        ShortBlockCase{"tinyDepthInPlace", {{10, 1e-8f}}, true, true},
        ShortBlockCase{"program0InPlace", {}, true, true},
        ShortBlockCase{"hiCutFeedback", {{7, 1.0f}, {6, 0.8f}}, true},
        ShortBlockCase{"invertedFeedback", {{8, 1.0f}, {5, 1.0f}, {6, 0.7f}}, true},
        ShortBlockCase{"delayOfFiveSamples", {{3, delayOfSamples(5.5f)}, {6, 0.6f}}, true},
        ShortBlockCase{"delayOfThreeSamples", {{3, delayOfSamples(3.2f)}, {6, 0.6f}}, true},
        ShortBlockCase{"longestDelay", {{3, 1.0f}, {6, 0.5f}}, true},
        // A synced cycle of an 8th note (250 ms): wraps inside blocks, and
        // infinite repeat, switched on, engages at the first after its fade.
        ShortBlockCase{"shortCycleRepeat", {{6, 0.4f}, {15, 1.0f}, {16, 0.0f}, {17, 0.423f}},
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock ratio switched among scheduled ones and back, in blocks of
// several sizes: the tick schedule kept for a rate must follow the clock
// wherever it stands when the rate comes back.
TEST(BitExact, ScheduledRatioSwitches) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  twin.set(6, 0.6f);
  TestRandom rnd(11);
  constexpr float kManVco[] = {0.25f, 0.4f, 0.25f, 0.75f, 0.6f, 0.25f, 0.0f, 0.4f};
  constexpr int kSizes[] = {512, 16, 333, 4, 64, 7, 129};
  std::vector<float> inL(512), inR(512);
  for (int b = 0; b < 700; ++b) {
    if (b % 50 == 0) twin.set(9, kManVco[(b / 50) % 8]);
    const int n = kSizes[b % 7];
    for (int j = 0; j < n; ++j) {
      inL[j] = 0.7f * rnd.noise();
      inR[j] = 0.7f * rnd.noise();
    }
    twin.block(inL.data(), inR.data(), true, n, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
  }
  twin.sameState(true);
}

// The same settings in blocks of one frame, the host's smallest block, which
// run a path of their own: two seconds of noise and silence with the
// feedback change half-way and a stretch of single-output blocks.
class SteadySettingsOneFrame : public ::testing::TestWithParam<Setting> {};

TEST_P(SteadySettingsOneFrame, MatchTheReferenceFrameByFrame) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  for (auto [index, value] : GetParam().changes) twin.set(index, value);
  TestRandom rnd(7);
  constexpr int kFrames = 2 * 44100;
  for (int j = 0; j < kFrames; ++j) {
    const bool silent = (j / 11025) % 2 != 0;
    const float l = silent ? 0.0f : 0.8f * rnd.noise();
    const float r = silent ? 0.0f : 0.8f * rnd.noise();
    if (j == kFrames / 2) twin.set(6, 0.7f);
    const bool stereoOut = (j / 4096) % 5 != 3;
    twin.block(&l, &r, stereoOut, 1, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
    // The state after every frame (the cycle flags among it), and now and
    // then the monitor, which hands the audio thread its requests.
    twin.sameState(false);
    if (HasFatalFailure()) return;
    if (j % 4099 == 0) {
      twin.monitor();
      if (HasFatalFailure()) return;
    }
  }
  twin.sameState(true);
}

INSTANTIATE_TEST_SUITE_P(
    Bench, SteadySettingsOneFrame,
    ::testing::Values(Setting{"program0", {}},
                      Setting{"hiCutFeedback", {{3, 0.15625f}, {6, 0.5f}, {7, 0.75f}}},
                      Setting{"envelopeDepth1", {{10, 1.0f}, {11, 0.5f}}},
                      Setting{"squareDepth1", {{10, 1.0f}, {11, 1.0f}}},
                      Setting{"doubled", {{4, 1.0f}}}, Setting{"repeat", {{13, 1.0f}}},
                      Setting{"powerOff", {{14, 0.0f}}},
                      Setting{"shortDelay", {{3, 0.0005f}, {6, 0.5f}}},
                      // 30 ms: a cycle shorter than its two boundary windows.
                      Setting{"cycleUnderTwoWindows", {{3, 0.009375f}, {6, 0.5f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cycle indicator cleared before every frame of blocks of one frame, so
// that each frame's own boundary test shows: a cycle longer than its two
// boundary windows (500 ms) and one shorter (30 ms, every position near).
TEST(BitExact, CycleIndicatorFrameByFrame) {
  for (const float delayValue : {0.15625f, 0.009375f}) {
    SCOPED_TRACE(delayValue);
    Twin twin;
    twin.program(kFactoryProgram0);
    twin.resume(44100.0f);
    twin.set(3, delayValue);
    const int frames = static_cast<int>(1.1f * 44.1f * 3200.0f * delayValue);
    TestRandom rnd(3);
    for (int j = 0; j < frames; ++j) {
      twin.monitor();
      if (HasFatalFailure()) return;
      const float l = 0.5f * rnd.noise(), r = 0.5f * rnd.noise();
      twin.block(&l, &r, true, 1, std::nullopt, std::nullopt);
      if (HasFatalFailure()) return;
      twin.sameState(false);
      if (HasFatalFailure()) return;
    }
  }
}

// Tempo changes from the editor and from the host between blocks of one
// frame, with infinite repeat on (the delay time then stays) and with the
// clock mode on (the delay follows the tempo).
TEST(BitExact, TempoChangesReachBlocksOfOneFrame) {
  for (const bool clockMode : {false, true}) {
    SCOPED_TRACE(clockMode ? "clock mode" : "repeat");
    Twin twin;
    twin.program(kFactoryProgram0);
    twin.resume(44100.0f);
    if (clockMode) {
      twin.set(15, 1.0f);
      twin.set(17, 0.5f);
    } else {
      twin.set(13, 1.0f);
    }
    TestRandom rnd(11);
    std::optional<double> hostTempo;
    for (int j = 0; j < 6000; ++j) {
      if (j % 700 == 350) twin.editorTempo(0.2f + 0.5f * rnd.unit());
      if (j % 900 == 0) hostTempo = 80.0 + 100.0 * rnd.unit();
      if (j % 900 == 450) hostTempo.reset();
      const float l = 0.5f * rnd.noise(), r = 0.5f * rnd.noise();
      twin.block(&l, &r, true, 1, hostTempo, std::nullopt);
      if (HasFatalFailure()) return;
      twin.sameState(false);
      if (HasFatalFailure()) return;
    }
  }
}

// What reaches a block without any other change of the settings: the
// monitor's requests, a delay time set before a block of one frame and then
// run on by long ones (their cycle wraps at its new length), a repeat
// switch, a host tempo that moves without the clock mode (only the cycle
// position follows it) and blocks without frames between them. The block
// paths hand over the quotients, the block constants and the requests to
// each other.
TEST(BitExact, RequestsAndTempoReachEveryBlockPath) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  constexpr int kSizes[] = {64, 1, 100, 0, 3, 256, 1, 333, 0, 64, 16};
  std::vector<float> inL(333), inR(333);
  TestRandom rnd(17);
  double ppq = 0.0;
  for (int b = 0; b < 1500; ++b) {
    const int n = kSizes[b % 11];
    for (int j = 0; j < n; ++j) inL[j] = inR[j] = 0.5f * rnd.noise();
    // The monitor's requests raise the settings count too: only now and then.
    if (b % 4 == 3) twin.monitor();
    if (HasFatalFailure()) return;
    if (b % 11 == 1) twin.set(3, 0.1f + 0.2f * rnd.unit());
    if (b % 37 == 5) twin.set(13, b % 74 == 5 ? 1.0f : 0.0f);
    const double tempo = 90.0 + 10.0 * (b / 7 % 4);
    twin.block(inL.data(), inR.data(), true, n, tempo, ppq);
    if (HasFatalFailure()) return;
    ppq += n * tempo / (44100.0 * 60.0);
    twin.sameState(false);
    if (HasFatalFailure()) return;
  }
  twin.sameState(true);
}

// Tempo-synced infinite repeat with the host's song position: the engine
// engages at the same sample as the reference.
TEST(BitExact, ClockModeRepeatFollowsHostPosition) {
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(48000.0f);
  twin.set(15, 1.0f);
  twin.set(16, 0.0f);
  twin.set(17, 0.25f);
  std::vector<float> inL(333), inR(333);
  TestRandom rnd(5);
  double ppq = 0.0;
  for (int b = 0; b < 600; ++b) {
    for (int j = 0; j < 333; ++j) inL[j] = inR[j] = 0.5f * rnd.noise();
    if (b == 37) twin.set(13, 1.0f);
    if (b == 400) twin.set(13, 0.0f);
    twin.block(inL.data(), inR.data(), true, 333, 132.0, ppq);
    if (HasFatalFailure()) return;
    ppq += 333 * 132.0 / (48000.0 * 60.0);
  }
  twin.sameState(true);
}

// The sweeps with the feedback amount at 0, where the envelope sweep runs its
// clock apart from its limiter and envelope: blocks of several sizes, the
// feedback switched on and off again (also mid-block through the smoother),
// the high cut and inverted feedback, silence, loud bursts and quiet noise.
struct SweepCase {
  const char* name;
  std::vector<std::pair<int, float>> changes;
};

class FeedbackZeroSweeps : public ::testing::TestWithParam<std::tuple<SweepCase, int>> {};

TEST_P(FeedbackZeroSweeps, MatchTheReference) {
  const auto& [sweep, n] = GetParam();
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(44100.0f);
  for (auto [index, value] : sweep.changes) twin.set(index, value);
  TestRandom rnd(11);
  std::vector<float> inL(static_cast<size_t>(n)), inR(static_cast<size_t>(n));
  const long total = 44100L * 4;
  long frame = 0;
  int kind = 0;
  for (int b = 0; frame < total; ++b, frame += n) {
    const long eighth = frame * 8 / 44100;  // in eighths of a second
    if (frame % 5512 < n) kind = rnd.below(5);
    for (int j = 0; j < n; ++j) {
      switch (kind) {
        case 0: inL[j] = 0.8f * rnd.noise(); inR[j] = 0.8f * rnd.noise(); break;
        case 1: inL[j] = inR[j] = 0.0f; break;
        case 2: inL[j] = 4.0f * rnd.noise(); inR[j] = 0.0f; break;
        case 3: inL[j] = 1e-3f * rnd.noise(); inR[j] = -inL[j]; break;
        default: inL[j] = 0.5f * std::sin(0.01f * static_cast<float>(frame + j)); inR[j] = 0.0f;
      }
    }
    // Feedback on for a while, off again, then briefly on twice.
    const float feedback =
        (eighth >= 10 && eighth < 14) || eighth == 20 || eighth == 26 ? 0.6f : 0.0f;
    if (feedback != twin.engine->getParameter(6)) twin.set(6, feedback);
    twin.block(inL.data(), inR.data(), b % 3 != 0, n, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
    if (b % 97 == 0) {
      twin.sameState(false);
      if (HasFatalFailure()) return;
    }
  }
  twin.sameState(true);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, FeedbackZeroSweeps,
    ::testing::Combine(
        ::testing::Values(SweepCase{"envelope", {{10, 1.0f}, {11, 0.5f}}},
                          SweepCase{"envelopeHiCut", {{10, 1.0f}, {11, 0.5f}, {7, 1.0f}}},
                          SweepCase{"envelopeFbInvDoubled",
                                    {{10, 1.0f}, {11, 0.5f}, {8, 1.0f}, {4, 1.0f}}},
                          SweepCase{"envelopeFastClock", {{10, 0.6f}, {11, 0.5f}, {9, 0.0f}}},
                          SweepCase{"envelopeShortDelay", {{10, 1.0f}, {11, 0.5f}, {3, 0.001f}}},
                          SweepCase{"envelopeBypass", {{10, 1.0f}, {11, 0.5f}, {3, 0.00001f}}},
                          SweepCase{"sineEnvelopeHiCut",
                                    {{10, 1.0f}, {11, 0.3f}, {12, 0.8f}, {7, 1.0f}}},
                          SweepCase{"squareEnvelope", {{10, 1.0f}, {11, 0.8f}, {12, 0.5f}}},
                          SweepCase{"sine", {{10, 1.0f}, {11, 0.0f}, {12, 0.6f}}},
                          SweepCase{"square", {{10, 1.0f}, {11, 1.0f}}}),
        ::testing::Values(1, 7, 64, 333, 512)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param));
    });

// Tempo-synced infinite repeat under the envelope sweep at feedback 0 and
// under the sine sweep: the repeat engages at a cycle boundary inside a
// stretch of the split path or of the segment loop, at the same sample as in
// the reference, and lets go again.
class SweepRepeat : public ::testing::TestWithParam<std::tuple<float, int>> {};

TEST_P(SweepRepeat, EngagesAtTheReferenceSample) {
  const auto [waveform, n] = GetParam();
  Twin twin;
  twin.program(kFactoryProgram0);
  twin.resume(48000.0f);
  twin.set(10, 1.0f);
  twin.set(11, waveform);
  twin.set(15, 1.0f);
  twin.set(16, 0.0f);
  twin.set(17, 0.4f);
  std::vector<float> inL(static_cast<size_t>(n)), inR(static_cast<size_t>(n));
  TestRandom rnd(9);
  double ppq = 0.0;
  const int blocks = 48000 * 6 / n;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < n; ++j) inL[j] = inR[j] = 0.5f * rnd.noise();
    if (b == blocks / 6) twin.set(13, 1.0f);
    if (b == blocks / 2) twin.set(13, 0.0f);
    if (b == 2 * blocks / 3) twin.set(13, 1.0f);
    twin.block(inL.data(), inR.data(), true, n, 132.0, ppq);
    if (HasFatalFailure()) return;
    if (b % 50 == 0) {
      twin.monitor();
      twin.sameState(false);
      if (HasFatalFailure()) return;
    }
    ppq += n * 132.0 / (48000.0 * 60.0);
  }
  twin.sameState(true);
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, SweepRepeat,
    ::testing::Combine(::testing::Values(0.5f, 0.0f), ::testing::Values(7, 64, 333, 512)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == 0.5f ? "envelope_" : "sine_") +
             std::to_string(std::get<1>(info.param));
    });


// Write inputs a few steps above 0, planted where silence follows, whose
// interpolation at the next sample's first tick rounds to a negative zero:
// the fade at the fade's end turns it into +0 against a value of the memory
// that is not negative, as the reference does, at scheduled clock ratios of
// each kind of writes.
TEST(BitExact, ScheduledWriteOfANegativeZero) {
  for (float manVco : {0.02f, 0.4f, 0.8f}) {
    SCOPED_TRACE(manVco);
    Twin twin;
    twin.program(kFactoryProgram0);
    twin.resume(44100.0f);
    twin.set(9, manVco);
    twin.set(6, 0.0f);
    std::vector<float> silence(512, 0.0f), noise(512);
    TestRandom rnd(3);
    for (float& v : noise) v = 0.5f * rnd.noise();
    // Noise into the memory, then silence until the filters are quiet.
    for (int b = 0; b < 80; ++b) {
      const std::vector<float>& in = b < 40 ? noise : silence;
      twin.block(in.data(), in.data(), true, 512, std::nullopt, std::nullopt);
      if (HasFatalFailure()) return;
    }
    // The next sample's start fraction and its first tick's time.
    const float rate = DelayEngineInspector::clockRate(*twin.engine);
    const float phase = DelayEngineInspector::clockPhase(*twin.engine);
    const float t0 = (phase - 1.0f) * rate / rate + 1.0f;
    ASSERT_GE(t0 + rate, 1.0f);
    const float s = (1.0f - t0) / rate;
    float p[3];
    ASSERT_TRUE(negativeZeroInputs(s, p)) << "no values found for s = " << s;
    for (int k = 0; k < 3; ++k)
      DelayEngineInspector::plantWriteInput(*twin.engine, *twin.reference, k + 1, p[k], 0.0f);
    twin.block(silence.data(), silence.data(), true, 512, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
    twin.sameState(true);
    if (HasFatalFailure()) return;
  }
}


// Blocks of one length at the nominal clock, where short blocks take the
// steady frames and longer ones the block loop's steady pass, in each case
// that either must hand over to the general form:
// - negativeZeroReads: full mix, so that the dry gain is exactly 0, and
//   silence, whose input after the gain is the denormal offset of either
//   sign; single -0 values planted ahead of the read position, amid the
//   +0 of a memory not yet written there, then reach the delay outputs,
//   whose interpolation at phase 0 gives +0 for them. A frame whose input
//   after the gain is negative puts out -0 where the delay output is -0 and
//   +0 where it is +0.
// - risingDepth: a depth so small that its smoothed value passes the bound
//   of a negligible sweep some 200 samples before the sweep moves the
//   period; the blocks without a change in between must take the general
//   form, which then meets the period's move.
struct SteadyHandOverCase {
  const char* name;
  std::vector<std::pair<int, float>> changes;  // after the fade in
  bool plantZeros;
};

void PrintTo(const SteadyHandOverCase& c, std::ostream* os) { *os << c.name; }

class SteadyHandOver
    : public ::testing::TestWithParam<std::tuple<SteadyHandOverCase, int>> {};

TEST_P(SteadyHandOver, MatchesTheReference) {
  const auto& [c, n] = GetParam();
  Twin twin;
  twin.program(kFactoryProgram0);
  // The full mix from the start: suspend takes the smoothed values to the
  // targets.
  if (c.plantZeros) twin.set(2, 1.0f);
  twin.suspend();
  twin.resume(44100.0f);
  // Silence: the envelope then stays low, where a depth moves the period.
  const std::vector<float> silence(static_cast<size_t>(n), 0.0f);
  const int blocks = 4096 / n;
  for (int b = 0; b < blocks; ++b) {
    // After the fade in from the resume, which the steady form waits for.
    if (b == 2560 / n) {
      for (auto [index, value] : c.changes) twin.set(index, value);
      // Every fifth frame, a channel at a time, so that some blocks meet
      // one only in the frames beyond their runs of four.
      if (c.plantZeros)
        for (int k = 0; k < 80; k += 5)
          DelayEngineInspector::plantAfterRead(*twin.engine, *twin.reference, k,
                                               k % 10 ? 0.0f : -0.0f, k % 10 ? -0.0f : 0.0f);
    }
    twin.block(silence.data(), silence.data(), true, n, std::nullopt, std::nullopt);
    if (HasFatalFailure()) return;
  }
  twin.sameState(true);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SteadyHandOver,
    ::testing::Combine(::testing::Values(SteadyHandOverCase{"negativeZeroReads", {}, true},
                                         SteadyHandOverCase{"risingDepth", {{10, 1e-7f}}, false}),
                       ::testing::Values(333, 64, 16, 8, 7, 4, 2, 1)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
