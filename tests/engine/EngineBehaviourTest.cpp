// What the engine promises its callers: parameter mapping, sample-rate
// configuration, the sample loop's edge cases, the clock and the delay cycle.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "EngineTestSupport.h"

namespace {

using Inspect = DelayEngineInspector;

// Each Rig owns a fresh engine with the factory program applied before the first resume. The
// engine keeps its state from one run to the next, while outL and outR are replaced by each run
// and hold that run alone.
struct Rig {
  std::unique_ptr<DelayEngine> engine = std::make_unique<DelayEngine>();
  std::vector<float> outL, outR;

  explicit Rig(float rate = 44100.0f) {
    applyProgram(*engine, kFactoryProgram0);
    engine->resume(rate);
  }
  // Smoothers onto their targets and a clear state, as the host's
  // suspend/resume cycle leaves them.
  void settle(float rate = 44100.0f) {
    // The engine is resumed at the rate given here, so a Rig built at another rate must pass it
    // again, or it goes on at 44.1 kHz.
    engine->suspend();
    engine->resume(rate);
  }
  // Feeds the whole input in host blocks without a song position. Both inputs must have the same
  // length, since only inL is measured, and block must be above 0 or the loop never ends. Output
  // index j belongs to input index j.
  void run(const std::vector<float>& inL, const std::vector<float>& inR, int block = 512,
           std::optional<double> tempo = std::nullopt) {
    const int n = static_cast<int>(inL.size());
    outL.assign(inL.size(), 0.0f);
    outR.assign(inL.size(), 0.0f);
    for (int j = 0; j < n; j += block) {
      // The last block takes what is left: 1000 frames in blocks of 512 run as 512 and 488.
      const int len = std::min(block, n - j);
      engine->process(inL.data() + j, inR.data() + j, outL.data() + j, outR.data() + j, len,
                      tempo, std::nullopt);
    }
  }
  void runConstant(float value, int frames, int block = 512) {
    std::vector<float> in(static_cast<size_t>(frames), value);
    run(in, in, block);
  }
};

std::vector<float> noise(int frames, uint64_t seed, float level = 0.5f) {
  TestRandom rnd(seed);
  std::vector<float> v(static_cast<size_t>(frames));
  for (float& x : v) x = level * rnd.noise();
  return v;
}

// ---- Parameter mapping ----------------------------------------------------

TEST(ParameterMapping, DelayTimeIsClampedAndReportedBack) {
  Rig rig;
  // Clock mode and repeat both refuse a new delay time, so they are switched off before parameter
  // 3 is set. The value 1.5 is then limited to 1, the full 3200 ms.
  rig.engine->setParameter(15, 0.0f);
  rig.engine->setParameter(13, 0.0f);
  rig.engine->setParameter(3, 1.5f);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 3200.0f);
  EXPECT_EQ(rig.engine->getParameter(3), 1.0f);
}

TEST(ParameterMapping, ValuesAreLimitedAndNaNChangesNothing) {
  Rig rig;
  struct Case {
    int index;
    float value, expected;
  } cases[] = {{0, -1.0f, 0.0f}, {0, 2.0f, 1.0f}, {2, INFINITY, 1.0f}, {2, -INFINITY, 0.0f},
               {6, 1e30f, 1.0f}, {10, -0.0f, 0.0f}};
  // Infinities are limited like any value too large or too small. The comparison takes -0 and 0 as
  // equal, so the last row asks only for a zero of either sign.
  for (const Case& c : cases) {
    rig.engine->setParameter(c.index, c.value);
    EXPECT_EQ(rig.engine->getParameter(c.index), c.expected) << c.index << " " << c.value;
  }
  for (int k = 0; k < 18; ++k) rig.engine->setParameter(k, 0.3f);
  float before[18];
  // The values are read back, not taken to be 0.3, so the later checks compare the engine with its
  // own earlier answers.
  for (int k = 0; k < 18; ++k) before[k] = rig.engine->getParameter(k);
  const float ms = Inspect::delayMs(*rig.engine);
  for (int k = 0; k < 18; ++k) rig.engine->setParameter(k, std::nanf(""));
  for (int k = 0; k < 18; ++k) EXPECT_EQ(rig.engine->getParameter(k), before[k]) << k;
  EXPECT_EQ(Inspect::delayMs(*rig.engine), ms);
  // With ManVCO m and depth d the base is (m - 0.5) * (1 - d) + 1, here -0.2 * 0.7 + 1 = 0.86. It
  // must survive the NaN round above unchanged.
  EXPECT_EQ(Inspect::vcoBase(*rig.engine), (0.3f - 0.5f) * (1.0f - 0.3f) + 1.0f);
  rig.engine->setParameter(18, 0.7f);  // not a sound parameter: ignored
  rig.engine->setParameter(-1, 0.7f);
  EXPECT_EQ(rig.engine->getParameter(18), 0.0f);
  EXPECT_EQ(rig.engine->getParameter(-1), 0.0f);
  for (int k = 0; k < 18; ++k) EXPECT_EQ(rig.engine->getParameter(k), before[k]) << k;
}

TEST(ParameterMapping, ClockModeFreezesTheDelayTime) {
  Rig rig;
  // Numerator and denominator are set first, so switching clock mode on computes the delay from
  // them. At 120 BPM a whole note lasts 2000 ms, a quarter 500 ms, and 500 / 3200 gives the value
  // 0.15625.
  rig.engine->setParameter(16, 0.0f);
  rig.engine->setParameter(17, 0.25f);  // step 3: denominator 4
  rig.engine->setParameter(15, 1.0f);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 500.0f);
  EXPECT_EQ(Inspect::syncedDelayValue(*rig.engine), 0.15625f);
  EXPECT_EQ(rig.engine->displayValues().delayMs, 500.0f);
  rig.engine->setParameter(3, 0.9f);  // refused
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 500.0f);
  // While clock mode is on, parameter 3 reads back as the synced delay, not as the value last
  // sent.
  EXPECT_EQ(rig.engine->getParameter(3), 0.15625f);
}

TEST(ParameterMapping, LongSyncedDelayIsLimited) {
  Rig rig;
  rig.engine->setParameter(16, 0.99f);  // numerator 9
  rig.engine->setParameter(17, 0.0f);   // denominator 1
  rig.engine->setParameter(15, 1.0f);
  std::vector<float> in(64, 0.0f);
  // The tempo reaches the engine only with a block, hence the silent run. Nine whole notes at 40
  // BPM would last 9 * 6000 = 54000 ms, far beyond the 3200 ms limit.
  rig.run(in, in, 64, 40.0);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 3200.0f);
  EXPECT_EQ(Inspect::syncedDelayValue(*rig.engine), 1.0f);
  EXPECT_EQ(rig.engine->displayValues().numIndex, 4);
  rig.engine->setParameter(17, 1.0f);
  EXPECT_EQ(rig.engine->displayValues().denIndex, 12);
}

TEST(ParameterMapping, RepeatLocksDelayTimeAndClockMode) {
  Rig rig;
  rig.engine->setParameter(13, 1.0f);
  // With clock mode off, repeat engages inside setParameter, before any block runs. In clock mode
  // it waits for a cycle boundary instead, as SyncedRepeatEngagesAtTheBoundary checks.
  EXPECT_TRUE(Inspect::repeatEngaged(*rig.engine));
  const float ms = Inspect::delayMs(*rig.engine);
  rig.engine->setParameter(3, 0.1f);
  rig.engine->setParameter(15, 1.0f);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), ms);
  EXPECT_FALSE(rig.engine->displayValues().clockModeOn);
}

TEST(ParameterMapping, ProgramWithRepeatAndClockModeEngagesAtOnce) {
  Rig rig;
  float values[18];
  std::copy(std::begin(kFactoryProgram0), std::end(kFactoryProgram0), values);
  values[13] = 1.0f;
  values[15] = 1.0f;
  applyProgram(*rig.engine, values);
  // When one program asks for both, repeat wins: it is engaged without waiting for a boundary, and
  // clock mode stays off.
  EXPECT_TRUE(Inspect::repeatEngaged(*rig.engine));
  EXPECT_FALSE(rig.engine->displayValues().clockModeOn);
}

TEST(ParameterMapping, DepthFollowsManVco) {
  Rig rig;
  rig.engine->setParameter(10, 0.0f);
  rig.engine->setParameter(9, 0.0f);
  // Depth scales how far ManVCO can move the base. At depth 0 the full offset counts, -0.5 + 1 =
  // 0.5; at depth 1 the offset vanishes and the base is 1 wherever ManVCO stands.
  EXPECT_EQ(Inspect::vcoBase(*rig.engine), 0.5f);
  rig.engine->setParameter(10, 1.0f);
  EXPECT_EQ(Inspect::vcoBase(*rig.engine), 1.0f);
}

TEST(ParameterMapping, RateRange) {
  Rig rig;
  rig.engine->setParameter(12, 0.0f);
  EXPECT_FLOAT_EQ(rig.engine->displayValues().rateHz, 0.1f);
  rig.engine->setParameter(12, 1.0f);
  EXPECT_FLOAT_EQ(rig.engine->displayValues().rateHz, 10.0f);
}

// ---- Sample-rate configuration --------------------------------------------

TEST(SampleRate, ConfigurationTable) {
  // The buffer holds 3.2 s plus one frame: 48000 * 3.2 + 1 = 153601. The boundary window is 20 ms
  // and the fade window 50 ms, rounded down, so 22050 Hz gives 1102 from 1102.5. Rates that are
  // not finite, negative, too low or too high fall back to 44100 Hz, and a fraction is dropped, as
  // 48000.7 shows.
  struct Case {
    float hostRate;
    int frames, levelWindow, boundaryWindow, fadeWindow;
    float rate;
  } cases[] = {
      {48000.0f, 153601, 4, 960, 2400, 48000.0f},   {96000.0f, 307201, 8, 1920, 4800, 96000.0f},
      {192000.0f, 614401, 16, 3840, 9600, 192000.0f}, {22050.0f, 70561, 2, 441, 1102, 22050.0f},
      {44100.0f, 141121, 4, 882, 2205, 44100.0f},   {250000.0f, 141121, 4, 882, 2205, 44100.0f},
      {4000.0f, 141121, 4, 882, 2205, 44100.0f},    {NAN, 141121, 4, 882, 2205, 44100.0f},
      {INFINITY, 141121, 4, 882, 2205, 44100.0f},   {-48000.0f, 141121, 4, 882, 2205, 44100.0f},
      {3e9f, 141121, 4, 882, 2205, 44100.0f},       {48000.7f, 153601, 4, 960, 2400, 48000.0f},
  };
  for (const Case& c : cases) {
    DelayEngine engine;
    engine.resume(96000.0f);  // a rate change before, so that each case configures anew
    engine.resume(c.hostRate);
    EXPECT_EQ(Inspect::bufferFrames(engine), c.frames) << c.hostRate;
    EXPECT_EQ(Inspect::levelWindow(engine), c.levelWindow) << c.hostRate;
    EXPECT_EQ(Inspect::boundaryWindow(engine), c.boundaryWindow) << c.hostRate;
    EXPECT_EQ(Inspect::fadeWindow(engine), c.fadeWindow) << c.hostRate;
    EXPECT_EQ(Inspect::sampleRate(engine), c.rate) << c.hostRate;
  }
  DelayEngine engine;
  // An engine that was never resumed is already configured for 44.1 kHz. The fade starts at 0.001
  // and is multiplied by this factor each frame: 1000 to the power 1/2205 is 1.0031377, which
  // reaches 1 after the fade window of 2205 frames.
  EXPECT_FLOAT_EQ(Inspect::fadeGrowth(engine), 1.0031377f);
}

// Between 28 and 30 kHz the rate configuration scales the input cutoff with
// the rate, while a change of Dlyx2 uses the fixed cutoff.
TEST(SampleRate, BothCutoffThresholdsApply) {
  // The b0 coefficient of a second-order Butterworth low-pass made with the bilinear transform.
  // The results are compared for equality, so the float operations and their order matter; a
  // rearranged formula could differ in the last bit.
  auto b0For = [](float cutoff, float rate) {
    const float c = 1.0f / std::tan(cutoff * 3.1415927410125732f / rate);
    const float c2 = c * c;
    return 1.0f / (c2 + std::sqrt(2.0f) * c + 1.0f);
  };
  DelayEngine engine;
  engine.setParameter(4, 0.0f);
  engine.resume(29000.0f);
  // Scaled with the rate, the cutoff is 29000 * 14 / 44.1, about 9206 Hz, and not the fixed 14000
  // Hz expected after the next setParameter.
  EXPECT_EQ(Inspect::lpfB0(engine), b0For(29000.0f * 14.0f / 44.099998474121094f, 29000.0f));
  // The value is the same as before, yet setting it computes the filter anew, now with the fixed
  // cutoff. This must come after the resume, which would put the scaled cutoff back.
  engine.setParameter(4, 0.0f);
  EXPECT_EQ(Inspect::lpfB0(engine), b0For(14000.0f, 29000.0f));
  engine.setParameter(4, 1.0f);
  EXPECT_EQ(Inspect::lpfB0(engine), b0For(6000.0f, 29000.0f));
  // The doubled setting is still on, so the scaled cutoff starts from 6 kHz: 27000 * 6 / 44.1 is
  // about 3673 Hz.
  engine.resume(27000.0f);
  EXPECT_EQ(Inspect::lpfB0(engine), b0For(27000.0f * 6.0f / 44.099998474121094f, 27000.0f));
}

TEST(SampleRate, ResumeAtTheSameRateClearsButKeepsTheMemory) {
  Rig rig;
  rig.run(noise(4096, 1), noise(4096, 2));
  // The memory and the beat position must both have moved away from their cleared state here, or
  // the checks after the second resume would prove nothing.
  EXPECT_FALSE(Inspect::memorySilent(*rig.engine));
  EXPECT_GT(Inspect::beatPosition(*rig.engine), 0.0f);
  const float* before = Inspect::memory(*rig.engine);
  rig.engine->resume(44100.0f);
  // The same address means that the buffer was cleared in place and not allocated again.
  EXPECT_EQ(Inspect::memory(*rig.engine), before);
  EXPECT_TRUE(Inspect::memorySilent(*rig.engine));
  EXPECT_EQ(Inspect::beatPosition(*rig.engine), 0.0f);
}

TEST(SampleRate, ReadPositionFollowsDelayTime) {
  // The longest delay is 141120 frames in a buffer of 141121. The one extra frame keeps it apart
  // from a delay of 0, which would otherwise give the same positions.
  struct Case {
    float value;
    int distance;  // write minus read, modulo the buffer
  } cases[] = {{1.0f, 141120}, {0.0f, 0}, {0.5f, 70560}};
  for (const Case& c : cases) {
    Rig rig;
    rig.engine->setParameter(3, c.value);
    rig.runConstant(0.0f, 1);
    const int frames = Inspect::bufferFrames(*rig.engine);
    // Adding the buffer length keeps the difference positive when the write position has wrapped:
    // write 1 and read 2 give 141120, not -1.
    const int distance = (Inspect::writePos(*rig.engine) - Inspect::readPos(*rig.engine) + frames) % frames;
    EXPECT_EQ(distance, c.distance) << c.value;
  }
}

TEST(SampleRate, SuspendSettlesSmoothersAndSilences) {
  Rig rig;
  rig.engine->setParameter(0, 1.0f);
  rig.engine->setParameter(2, 0.9f);
  rig.engine->setParameter(6, 0.6f);
  // Noise leaves the smoothers, the memory and the fade in mid-use, so the exact values below can
  // come only from the suspend and resume that follow.
  rig.run(noise(2048, 3), noise(2048, 4));
  rig.settle();
  EXPECT_EQ(Inspect::inputGain(*rig.engine), 4.0f);
  EXPECT_EQ(Inspect::mixSmoothed(*rig.engine), 0.9f);
  EXPECT_EQ(Inspect::feedbackSmoothed(*rig.engine), 0.6f);
  EXPECT_TRUE(Inspect::memorySilent(*rig.engine));
  // The fade restarts at 0.001 and not at 0, since a level that grows by multiplication could
  // never leave 0.
  EXPECT_EQ(Inspect::fadePos(*rig.engine), 0.001f);
}

// ---- Sample loop ------------------------------------------------------------

TEST(SampleLoop, PowerOffPassesTheInputAndKeepsTheEchoes) {
  Rig rig;
  rig.engine->setParameter(3, 0.01f);  // 32 ms
  rig.settle();
  rig.run(noise(512, 5), noise(512, 6));
  rig.engine->setParameter(14, 0.0f);
  const std::vector<float> inL = noise(4096, 7), inR = noise(4096, 8);
  rig.run(inL, inR);
  for (size_t j = 0; j < inL.size(); ++j) {
    // The bits are compared, so even a gain of exactly 1 that changed the sign of a zero would
    // show.
    ASSERT_EQ(floatBits(rig.outL[j]), floatBits(inL[j]));
    ASSERT_EQ(floatBits(rig.outR[j]), floatBits(inR[j]));
  }
  // Mono output: the mean of both inputs.
  std::vector<float> mono(512);
  rig.engine->process(inL.data(), inR.data(), mono.data(), nullptr, 512, std::nullopt,
                      std::nullopt);
  for (int j = 0; j < 512; ++j) ASSERT_EQ(mono[j], 0.5f * (inL[j] + inR[j]));
  // The engine ran on: its echoes sound once power is back.
  rig.engine->setParameter(14, 1.0f);
  const std::vector<float> silence(512, 0.0f);
  // The input is silent now, so the energy comes from the memory. With a delay of 32 ms, 1411
  // frames, this block plays noise that went in while the power was off.
  rig.run(silence, silence);
  float energy = 0.0f;
  for (float v : rig.outL) energy += v * v;
  EXPECT_GT(energy, 1e-3f);
}

TEST(SampleLoop, ChannelLayouts) {
  const std::vector<float> in = noise(2048, 9);
  std::vector<float> outL(2048), outR(2048), outMono(2048);
  // Two engines are needed because the first run would change the state that the second starts
  // from. Both begin with the same program and see the same input, so their outputs can be
  // compared exactly.
  Rig a, b;
  a.engine->process(in.data(), in.data(), outL.data(), outR.data(), 2048, std::nullopt,
                    std::nullopt);
  b.engine->process(in.data(), in.data(), outMono.data(), nullptr, 2048, std::nullopt,
                    std::nullopt);
  for (int j = 0; j < 2048; ++j) {
    ASSERT_EQ(outL[j], outR[j]);  // the right channel processes input 0
    ASSERT_EQ(outMono[j], 0.5f * (outL[j] + outR[j]));
  }
}

TEST(SampleLoop, LimiterGains) {
  // DlyTime 0 plays the limited write signal itself; Mix 1 after settling
  // passes it alone.
  struct Case {
    // The rows fit a gain of 1 - level / 4 up to level 2 and 1 / level above it. The outputs are
    // thus 0.4375 for 0.5, 0.75 for 1, and 1 for both 2 and 4.
    float level, gain;
  } cases[] = {{1.0f, 0.75f}, {2.0f, 0.5f}, {4.0f, 0.25f}, {0.5f, 0.875f}};
  for (const Case& c : cases) {
    Rig rig;
    rig.engine->setParameter(3, 0.0f);
    rig.engine->setParameter(2, 1.0f);
    rig.engine->setParameter(6, 0.0f);
    rig.settle();
    // A whole second of constant input lets the level detection and the filters come to rest; only
    // the last sample is judged.
    rig.runConstant(c.level, 44100);
    EXPECT_NEAR(rig.outL.back() / c.level, c.gain, 1e-4f) << c.level;
    EXPECT_NEAR(rig.outR.back() / c.level, c.gain, 1e-4f) << c.level;
  }
}

TEST(SampleLoop, FeedbackZeroLeavesOneEcho) {
  Rig rig;
  rig.engine->setParameter(6, 0.0f);
  rig.engine->setParameter(3, 0.005f);  // 16 ms
  rig.engine->setParameter(2, 1.0f);
  rig.settle();
  rig.runConstant(0.0f, 4410);  // past the 50 ms fade-in that follows suspend
  std::vector<float> in(44100, 0.0f);
  for (int j = 0; j < 64; ++j) in[j] = 0.5f;
  rig.run(in, in);
  EXPECT_EQ(Inspect::feedbackSmoothed(*rig.engine), 0.0f);
  // The echo lies around 706 samples; nothing after twice that.
  float first = 0.0f, later = 0.0f;
  for (int j = 600; j < 900; ++j) first = std::max(first, std::fabs(rig.outL[j]));
  // With feedback the burst would return about every 706 samples. The return near 2117 lies well
  // inside this range, so a loop that is not fully closed off shows up here.
  for (int j = 1500; j < 44100; ++j) later = std::max(later, std::fabs(rig.outL[j]));
  EXPECT_GT(first, 0.3f);
  EXPECT_LT(later, 1e-8f);
}

TEST(SampleLoop, MixExtremes) {
  const std::vector<float> in = noise(4096, 11);
  {
    Rig rig;  // Mix 0: the gained input alone
    rig.engine->setParameter(2, 0.0f);
    rig.settle();
    rig.run(in, in);
    for (int j = 0; j < 4096; ++j) ASSERT_NEAR(rig.outL[j], in[j], 1e-6f);
  }
  for (float inv : {0.0f, 1.0f}) {
    Rig dry, wet;  // Mix 1: only the delayed signal, inverted with DlyInv
    for (Rig* r : {&dry, &wet}) {
      r->engine->setParameter(2, 1.0f);
      r->engine->setParameter(3, 0.01f);
      r->engine->setParameter(5, inv);
      r->settle();
      r->run(in, in);
    }
    // A value of 0.01 is 32 ms, or 1411 frames, so the first 400 frames lie well ahead of the
    // echo. Inverted zeros pass too, because -0 equals 0.
    for (int j = 0; j < 400; ++j) ASSERT_EQ(wet.outL[j], 0.0f);  // before the echo
    float peak = 0.0f;
    for (int j = 400; j < 4096; ++j) peak = std::max(peak, inv ? -wet.outL[j] : wet.outL[j]);
    EXPECT_GT(peak, 0.1f);
  }
}

TEST(SampleLoop, SilenceStaysNearZero) {
  Rig rig;
  rig.settle();
  rig.runConstant(0.0f, 44100);
  // The limit is 180 dB below full scale; it allows a tiny residue in the filters instead of
  // asking for exact zeros.
  for (float v : rig.outL) ASSERT_LT(std::fabs(v), 1e-9f);
}

// ---- Clock --------------------------------------------------------------------

// At the nominal clock each tick writes the interpolation at t = 1 of the
// write history, and the delayed signal is that value n + 2 ticks later: the
// write signal of n + 3 samples before, up to the rounding at t = 1.
TEST(Clock, NominalDelayIsExact) {
  const std::vector<float> in = noise(8192, 12);
  Rig bypass, delayed;
  for (Rig* r : {&bypass, &delayed}) {
    r->engine->setParameter(2, 1.0f);
    r->engine->setParameter(6, 0.0f);
  }
  bypass.engine->setParameter(3, 0.0f);  // the wet signal is the write signal
  delayed.engine->setParameter(3, 0.02f);  // 64 ms: n = 2822
  bypass.settle();
  delayed.settle();
  bypass.run(in, in);
  delayed.run(in, in);  // same blocks: the ring sums are rebuilt at each block start
  const int n = 2822;
  int exactToP2 = 0;
  // Frames written after the 50 ms fade-in that follows suspend.
  for (int j = n + 2400; j < 8192; ++j) {
    // The four points of a Catmull-Rom interpolation between w[1] and w[2]. At t = 1 the terms of
    // w[0], w[1] and w[3] cancel and 2 * w[2] remains, which is halved to w[2], the sample at j -
    // n - 3.
    const float* w = &bypass.outL[j - n - 5];
    const float c1 = w[2] - w[0];
    const float c2 = 2.0f * w[0] - 5.0f * w[1] + 4.0f * w[2] - w[3];
    const float c3 = w[3] - 3.0f * w[2] + 3.0f * w[1] - w[0];
    // The sum is built one term at a time because float addition depends on its order, and the
    // result must match the engine's to the bit.
    float sum = 2.0f * w[1] + c1;
    sum = sum + c2;
    sum = sum + c3;
    const float atOne = 0.5f * sum;
    ASSERT_EQ(floatBits(delayed.outL[j]), floatBits(atOne)) << j;
    exactToP2 += atOne == w[2];
    ASSERT_NEAR(atOne, w[2], 1e-6f) << j;  // the write signal n + 3 samples before
  }
  EXPECT_GT(exactToP2, 0);  // often p2 itself, not always
  for (int j = 0; j < n + 3; ++j) ASSERT_EQ(delayed.outL[j], 0.0f);
}

TEST(Clock, TicksPerSample) {
  struct Case {
    const char* name;
    int index;
    float value;
    int samples, ticks;
  } cases[] = {{"nominal", 9, 0.5f, 1000, 1000},
               {"doubling", 4, 1.0f, 1000, 500},
               {"manVco0", 9, 0.0f, 1000, 2000}};
  for (const Case& c : cases) {
    Rig rig;
    rig.engine->setParameter(c.index, c.value);
    rig.settle();
    // A few frames first, so that the count starts on a running clock with the new setting. The
    // counted run is cut into blocks of 100, which shows that no tick is lost or doubled at a
    // block edge.
    rig.runConstant(0.1f, 10);
    const int frames = Inspect::bufferFrames(*rig.engine);
    const int start = Inspect::writePos(*rig.engine);
    rig.runConstant(0.1f, c.samples, 100);
    const int moved = (Inspect::writePos(*rig.engine) - start + frames) % frames;
    EXPECT_EQ(moved, c.ticks) << c.name;
  }
}

TEST(Clock, SquareSweepAlternatesBetweenHalfAndOneAndAHalf) {
  Rig rig;
  rig.engine->setParameter(10, 1.0f);
  rig.engine->setParameter(11, 1.0f);
  rig.engine->setParameter(12, 0.5f);  // 1 Hz
  rig.settle();
  rig.runConstant(0.1f, 44100);
  std::vector<float> periods;
  // The period is sampled every 32 frames over 64000 frames, about 1.45 s. At 1 Hz each half of
  // the square lasts some 689 samples of the period, so both counts pass 500 wherever the sweep
  // starts.
  for (int k = 0; k < 2000; ++k) {
    rig.runConstant(0.1f, 32, 32);
    periods.push_back(Inspect::clockPeriod(*rig.engine));
  }
  int low = 0, high = 0;
  for (float p : periods) {
    ASSERT_TRUE(p == 0.5f || p == 1.5f) << p;
    low += p == 0.5f;
    high += p == 1.5f;
  }
  EXPECT_GT(low, 500);
  EXPECT_GT(high, 500);
}

TEST(Clock, EnvelopeSweepInSilenceRunsNearHalf) {
  Rig rig;
  rig.engine->setParameter(10, 1.0f);
  rig.engine->setParameter(11, 0.5f);
  rig.settle();
  // Two seconds give the envelope time to fall from its start. It only approaches its resting
  // value, hence the tolerance in the check.
  rig.runConstant(0.0f, 44100 * 2);
  EXPECT_NEAR(Inspect::clockPeriod(*rig.engine), 0.5f, 0.01f);
}

TEST(Clock, DepthDropKeepsItsTicks) {
  // Depth 1 -> 0 at ManVCO 0: the period falls to about 0.002 for a moment
  // (a rate of some 470 ticks per sample at 44.1 kHz, 2100 at 192 kHz; the
  // first sample keeps the time still to go at the old rate).
  for (float rate : {44100.0f, 192000.0f}) {
    Rig rig(rate);
    rig.engine->setParameter(9, 0.0f);
    rig.engine->setParameter(11, 1.0f);
    rig.engine->setParameter(10, 1.0f);
    rig.settle(rate);
    // Blocks of one frame, here and below, let the tick count and the period be read after every
    // single sample.
    rig.runConstant(0.1f, 1000, 1);
    const int frames = Inspect::bufferFrames(*rig.engine);
    int maxTicks = 0;
    float minPeriod = 1.0f;
    rig.engine->setParameter(10, 0.0f);
    for (int k = 0; k < 200; ++k) {
      const int before = Inspect::writePos(*rig.engine);
      rig.runConstant(0.1f, 1, 1);
      // The difference modulo the buffer counts ticks correctly only while fewer than a whole
      // buffer goes by in one sample. The limit of 4097 checked below is far under the 141121
      // frames of the smaller buffer.
      maxTicks = std::max(maxTicks, (Inspect::writePos(*rig.engine) - before + frames) % frames);
      minPeriod = std::min(minPeriod, Inspect::clockPeriod(*rig.engine));
    }
    EXPECT_GT(1.0f / minPeriod, rate > 100000.0f ? 2000.0f : 460.0f) << rate;
    EXPECT_GT(maxTicks, rate > 100000.0f ? 1000 : 230) << rate;
    EXPECT_LE(maxTicks, 4097) << rate;
  }
}

TEST(Clock, InfiniteRepeatLoopsTheMemory) {
  Rig rig;
  rig.engine->setParameter(3, 0.01f);  // 1411 frames
  rig.engine->setParameter(2, 1.0f);
  rig.engine->setParameter(6, 0.3f);
  rig.settle();
  rig.run(noise(8192, 13), noise(8192, 14));
  rig.engine->setParameter(13, 1.0f);
  rig.run(noise(8192, 15), noise(8192, 16));  // 50 ms fade and more
  const std::vector<float> loud = noise(20000, 17, 0.9f);
  // Once the loop is closed, neither the louder input nor the raised feedback may reach the
  // memory; either would break the exact repetition checked below.
  rig.engine->setParameter(6, 0.9f);
  rig.run(loud, loud);
  const int n = 1411;
  // The loop is 32 ms long, 1411 frames, so each sample must equal the one a loop earlier, bit for
  // bit.
  for (int j = n; j < 20000; ++j) ASSERT_EQ(floatBits(rig.outL[j]), floatBits(rig.outL[j - n])) << j;
  float energy = 0.0f;
  for (float v : rig.outL) energy += v * v;
  // A silent output would repeat perfectly as well, so the loop must also carry sound.
  EXPECT_GT(energy, 1.0f);
}

TEST(Clock, SweepPhaseStaysInRange) {
  Rig rig;
  rig.engine->setParameter(12, 1.0f);
  rig.engine->setParameter(10, 0.5f);
  rig.engine->setParameter(11, 0.0f);
  for (int k = 0; k < 2000; ++k) {
    // At 10 Hz a sweep lasts 4410 frames, which is not a multiple of 37, so the reads fall on ever
    // different phases. The run covers almost 17 sweeps and thus many wraps.
    rig.runConstant(0.2f, 37, 37);
    float phase, peak;
    int effective, nominal;
    bool flag;
    rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
    ASSERT_GE(phase, -3.1415927f);
    ASSERT_LT(phase, 3.1415927f);
  }
}

// ---- Tempo and delay cycle ------------------------------------------------------

TEST(Tempo, HostTempoIsClampedAndNonFiniteIgnored) {
  struct Case {
    double host;
    float expected;
  } cases[] = {{20.0, 40.0f}, {500.0, 400.0f}, {133.5, 133.5f}, {NAN, 133.5f},
               {INFINITY, 133.5f}, {-INFINITY, 133.5f}, {1e300, 400.0f}};
  // One engine serves all rows, so their order matters: the rows that are not finite expect the
  // 133.5 left by the row before them. The value 1e300 is finite, though far beyond the range of a
  // float, and is limited to 400.
  Rig rig;
  std::vector<float> in(16, 0.0f);
  for (const Case& c : cases) {
    rig.run(in, in, 16, c.host);
    EXPECT_EQ(rig.engine->getTempo(), c.expected) << c.host;
  }
}

TEST(Tempo, WithoutTimeInfoThePositionAdvancesByBlocks) {
  Rig rig;
  std::vector<float> in(441 * 10, 0.0f);
  rig.run(in, in, 441);
  EXPECT_EQ(rig.engine->getTempo(), 120.0f);
  // Each block adds 441 * 120 / (44100 * 60) = 0.02 beats, so ten blocks give 0.2.
  EXPECT_NEAR(Inspect::beatPosition(*rig.engine), 10 * 441 * 120.0 / (44100.0 * 60.0), 1e-5);
}

TEST(Tempo, BadSongPositionsCountAsAbsent) {
  for (double ppq : {std::nan(""), HUGE_VAL, 1e20, -1e12}) {
    Rig rig;
    std::vector<float> in(441, 0.0f), out(441);
    rig.engine->process(in.data(), in.data(), out.data(), out.data(), 441, 120.0, 3.0);
    // A usable position is stored as it is, without the length of its block. An absent one adds
    // that length to the last position, so the rejected values below must give 3 + 0.02.
    EXPECT_EQ(Inspect::beatPosition(*rig.engine), 3.0f);
    rig.engine->process(in.data(), in.data(), out.data(), out.data(), 441, 120.0, ppq);
    EXPECT_NEAR(Inspect::beatPosition(*rig.engine), 3.02f, 1e-5) << ppq;
  }
}

TEST(Tempo, RepeatFollowsTempoButKeepsTheDelay) {
  Rig rig;
  rig.engine->setParameter(16, 0.0f);
  rig.engine->setParameter(17, 0.25f);
  rig.engine->setParameter(15, 1.0f);
  rig.engine->setParameter(13, 1.0f);
  std::vector<float> in(64, 0.0f);
  rig.run(in, in, 64, 60.0);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 500.0f);
  // A quarter at 60 BPM lasts 1000 ms, and 1000 / 3200 is 0.3125. The synced value follows the new
  // tempo while the delay in use stays at the 500 ms from 120 BPM.
  EXPECT_EQ(Inspect::syncedDelayValue(*rig.engine), 0.3125f);
}

TEST(Tempo, EditorTempo) {
  Rig rig;
  rig.engine->setParameter(16, 0.0f);
  rig.engine->setParameter(17, 0.25f);
  rig.engine->setParameter(15, 1.0f);
  rig.engine->setTempoFromEditor(0.3f);
  EXPECT_EQ(rig.engine->getTempo(), 0.3f * 400.0f);
  rig.engine->setTempoFromEditor(0.05f);
  // The editor's value is a fraction of 400 BPM. Here 0.05 means 20 BPM, which is raised to the
  // lower limit of 40, and a quarter then lasts 1500 ms.
  EXPECT_EQ(rig.engine->getTempo(), 40.0f);
  EXPECT_EQ(Inspect::delayMs(*rig.engine), 1500.0f);
  rig.engine->setTempoFromEditor(NAN);
  EXPECT_EQ(rig.engine->getTempo(), 40.0f);
}

TEST(Cycle, MonitorValues) {
  Rig rig;
  rig.engine->setParameter(3, 0.625f);  // 2000 ms
  rig.runConstant(0.0f, 64);
  float phase, peak;
  int effective, nominal;
  bool flag;
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  EXPECT_EQ(effective, 2000);
  EXPECT_EQ(nominal, 2000);
  rig.engine->setParameter(4, 1.0f);
  rig.runConstant(0.0f, 64);
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  // Doubling leaves the delay parameter alone but makes the effective time twice as long, 2 * 2000
  // ms.
  EXPECT_EQ(effective, 4000);
}

TEST(Cycle, PeakRestartsAfterEachRead) {
  Rig rig;
  rig.runConstant(0.8f, 256);
  float phase, peak;
  int effective, nominal;
  bool flag;
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  EXPECT_GT(peak, 0.5f);
  rig.runConstant(0.0f, 44100);
  // This result is dropped. It still covers the decay of the loud input, and reading it restarts
  // the peak, so the last read sees only the 512 silent frames.
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  rig.runConstant(0.0f, 512);
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  EXPECT_LT(peak, 0.01f);
}

// Tempo-synced repeat engages exactly at the cycle boundary given by the
// host's song position, whatever the block size (also when a block ends on
// the boundary).
TEST(Cycle, SyncedRepeatEngagesAtTheBoundary) {
  for (int block : {1, 7, 64, 441, 512}) {
    Rig rig;
    rig.engine->setParameter(16, 0.0f);
    rig.engine->setParameter(17, 0.25f);  // a quarter note: 500 ms at 120 BPM
    rig.engine->setParameter(15, 1.0f);
    std::vector<float> in(static_cast<size_t>(block), 0.1f), out(static_cast<size_t>(block));
    const double beatsPerSample = 120.0 / (44100.0 * 60.0);
    long sample = 0;
    auto step = [&] {
      rig.engine->process(in.data(), in.data(), out.data(), out.data(), block, 120.0,
                          static_cast<double>(sample) * beatsPerSample);
      sample += block;
    };
    while (sample < 22050 + 5000) step();  // into the second cycle
    rig.engine->setParameter(13, 1.0f);
    EXPECT_FALSE(Inspect::repeatEngaged(*rig.engine));
    long engagedAt = -1;
    // The bound at the end of the third cycle stops the loop if repeat never engages; engagedAt
    // then stays -1 and the assertion below fails.
    while (sample < 3 * 22050 && engagedAt < 0) {
      step();
      if (Inspect::repeatEngaged(*rig.engine)) engagedAt = sample;
    }
    // Engaged in the block that holds the last sample of the second cycle.
    ASSERT_GE(engagedAt, 0) << block;
    // engagedAt is the end of the block, so the block must start before 44100 and end at or after
    // it. Blocks of 441 end exactly there: 43659 + 441 = 44100.
    EXPECT_GE(engagedAt, 2 * 22050) << block;
    EXPECT_LT(engagedAt - block, 2 * 22050) << block;
    // At most 512 frames have passed since engaging, and the fade takes 2205, so it must still be
    // under way.
    EXPECT_EQ(Inspect::fadePos(*rig.engine) < 1.0f, true);
  }
}

TEST(Cycle, ZeroDelayAndEmptyBlocks) {
  Rig rig;
  rig.engine->setParameter(3, 0.0f);
  std::vector<float> in(64, 0.1f), out(64);
  // A delay of 0 makes the cycle length 0 as well, so finding the place in the cycle must not
  // divide by it, even at a large song position. The block of 0 frames must also be accepted.
  for (double ppq : {0.0, 1e6, 123.456}) {
    rig.engine->process(in.data(), in.data(), out.data(), out.data(), 64, 140.0, ppq);
    rig.engine->process(in.data(), in.data(), out.data(), out.data(), 0, 140.0, ppq);
  }
  float phase, peak;
  int effective, nominal;
  bool flag;
  rig.engine->getMonitorState(phase, peak, effective, nominal, flag);
  EXPECT_TRUE(flag);
  EXPECT_EQ(nominal, 0);
}

}  // namespace
