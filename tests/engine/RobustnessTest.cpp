// Bad input never poisons, stalls or overruns the engine: random automation,
// hostile samples, torn clock settings and absurd host time answers. Also run
// in the ASan/UBSan build (-DQUELTA_SANITIZE=ON).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "EngineTestSupport.h"

namespace {

using Inspect = DelayEngineInspector;

// Six of the 40 draws pick a special value and the rest are ordinary noise, so the engine also has
// real signal to carry. 1e20f is finite by itself, but its square is beyond the float range, which
// a plain check for infinity on the input would not foresee.
float hostileSample(TestRandom& rnd) {
  switch (rnd.below(40)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::max();
    case 4: return 1e20f;
    case 5: return std::numeric_limits<float>::denorm_min();
    default: return 4.0f * rnd.noise();
  }
}

// Settings meant for the range 0 to 1: not a number, far outside, exactly on an end, or subnormal
// (1e-40 is below the smallest normal float, about 1.2e-38). Draws 4 to 9 give a usable value, so
// settings keep moving between the bad ones.
float hostileValue(TestRandom& rnd) {
  switch (rnd.below(10)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return rnd.chance(0.5f) ? std::numeric_limits<float>::infinity() : -1e30f;
    case 2: return rnd.chance(0.5f) ? 0.0f : 1.0f;
    case 3: return 1e-40f;
    default: return rnd.unit();
  }
}

// An empty optional means the host gave no answer, which is a different case from an answer of
// 0.0. The values of 1e300 pass a finiteness check as double but fit neither a float nor an
// integer. Draws 5 to 7 return the ordinary value.
std::optional<double> hostileTime(TestRandom& rnd, double ordinary) {
  switch (rnd.below(8)) {
    case 0: return std::nullopt;
    case 1: return std::nan("");
    case 2: return rnd.chance(0.5f) ? HUGE_VAL : -HUGE_VAL;
    case 3: return rnd.chance(0.5f) ? 1e300 : -1e300;
    case 4: return 0.0;
    default: return ordinary;
  }
}

// Random automation and random input never give a non-finite output, a
// non-finite state or a position outside the delay memory.
TEST(Robustness, RandomAutomationAndInputStayFinite) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    // The generator is seeded from the loop counter alone, so a failure that reports seed and
    // block can be run again.
    TestRandom rnd(seed * 77);
    auto engine = std::make_unique<DelayEngine>();
    applyProgram(*engine, kFactoryProgram0);
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 5000.0f, 200000.0f};
    // Seeds 1 to 4 start at 48000, 96000, 5000 and 200000 Hz. The entry at index 0, 44100 Hz,
    // comes up only through the random resume further down.
    engine->resume(rates[seed % 5]);
    std::vector<float> inL(600), inR(600), outL(600), outR(600);
    double ppq = 0.0;
    for (int b = 0; b < 1500; ++b) {
      const int changes = rnd.below(4);
      // The index runs from -1 to 18, one step outside each end of the 0 to 17 that the other
      // tests use, so unknown indices are covered as well.
      for (int c = 0; c < changes; ++c) engine->setParameter(rnd.below(20) - 1, hostileValue(rnd));
      if (rnd.chance(0.05f)) engine->setTempoFromEditor(hostileValue(rnd));
      if (rnd.chance(0.01f)) engine->resetClockMode();
      if (rnd.chance(0.005f)) engine->suspend();
      if (rnd.chance(0.005f)) engine->resume(rnd.chance(0.5f) ? rates[rnd.below(5)] : NAN);
      // The length can be 0, and at most 599, which stays inside the 600 frames of the buffers.
      const int n = rnd.below(600);
      for (int j = 0; j < n; ++j) {
        inL[j] = hostileSample(rnd);
        inR[j] = hostileSample(rnd);
      }
      // Usually the song position creeps forward, but about one block in a hundred it jumps back
      // by 1000, as when a song is relocated, and can become negative.
      ppq += rnd.chance(0.01f) ? -1000.0 : 0.01;
      // A mono block passes no right output. outR then still holds an older block, so it is
      // checked only when this block wrote it.
      const bool mono = rnd.chance(0.2f);
      engine->process(inL.data(), inR.data(), outL.data(), mono ? nullptr : outR.data(), n,
                      hostileTime(rnd, 60.0 + 300.0 * rnd.unit()), hostileTime(rnd, ppq));
      for (int j = 0; j < n; ++j) {
        ASSERT_TRUE(std::isfinite(outL[j])) << "seed " << seed << " block " << b << " sample " << j;
        if (!mono) {
          ASSERT_TRUE(std::isfinite(outR[j]));
        }
      }
      // Position and state are checked after each block, so a failure names the block in which the
      // damage first shows and not a later one where it becomes audible.
      ASSERT_TRUE(Inspect::positionsInside(*engine));
      ASSERT_TRUE(Inspect::stateFinite(*engine)) << "seed " << seed << " block " << b;
      float phase, peak;
      int effective, nominal;
      bool flag;
      if (rnd.chance(0.1f)) engine->getMonitorState(phase, peak, effective, nominal, flag);
    }
    EXPECT_TRUE(Inspect::memoryFinite(*engine));
  }
}

// A NaN, infinite, absurd or subnormal sample (and a zero of either sign) is
// taken as silence: the output is that of the same input with a zero in its
// place, with power on and off, in long blocks and in short ones (whose
// frames go four to a run, two to a vector or one by one).
TEST(Robustness, NonFiniteAndSubnormalSamplesAreSilence) {
  for (float bad : {std::nanf(""), INFINITY, -INFINITY, 3e38f, 1e-39f,
                    -std::numeric_limits<float>::denorm_min(), -0.0f})
  for (float power : {0.75f, 0.25f})
  for (int block : {4096, 16, 4, 2, 1}) {
    DelayEngine clean, dirty;
    for (DelayEngine* e : {&clean, &dirty}) {
      applyProgram(*e, kFactoryProgram0);
      e->setParameter(quelta::kDlyTime, 0.01f);
      e->setParameter(quelta::kFbck, 0.8f);
      e->setParameter(quelta::kPower, power);
    }
    TestRandom rnd(3);
    std::vector<float> a(4096), b(4096), outA(4096), outB(4096), outA2(4096), outB2(4096);
    for (int j = 0; j < 4096; ++j) a[j] = b[j] = 0.5f * rnd.noise();
    for (int j = 100; j < 4096; j += 97) {
      a[j] = 0.0f;
      b[j] = bad;
    }
    for (int k = 0; k < 8; ++k) {
      for (int j = 0; j < 4096; j += block) {
        clean.process(a.data() + j, a.data() + j, outA.data() + j, outA2.data() + j, block,
                      std::nullopt, std::nullopt);
        dirty.process(b.data() + j, b.data() + j, outB.data() + j, outB2.data() + j, block,
                      std::nullopt, std::nullopt);
      }
      for (int j = 0; j < 4096; ++j)
        ASSERT_EQ(floatBits(outA[j]), floatBits(outB[j])) << bad << " power " << power;
    }
  }
}

// A period torn to 0 or below by a concurrent write cannot stall the audio
// thread or freeze the clock.
TEST(Robustness, DegenerateClockPeriodIsBounded) {
  for (float torn : {0.0f, -1.0f, 1e-30f, std::nanf(""), 1e30f}) {
    DelayEngine engine;
    applyProgram(engine, kFactoryProgram0);
    engine.setParameter(10, 1.0f);
    engine.setParameter(11, 1.0f);
    engine.suspend();
    engine.resume(44100.0f);
    std::vector<float> in(512, 0.1f), outL(512), outR(512);
    // A normal block runs first, so the torn value meets an engine already in motion.
    engine.process(in.data(), in.data(), outL.data(), outR.data(), 512, std::nullopt, std::nullopt);
    Inspect::tearVcoBase(engine, torn);
    const int frames = Inspect::bufferFrames(engine);
    for (int k = 0; k < 50; ++k) {
      const int before = Inspect::writePos(engine);
      engine.process(in.data(), in.data(), outL.data(), outR.data(), 1, std::nullopt, std::nullopt);
      // The distance moved around the ring. Adding frames keeps it positive after a wrap: with
      // 1000 frames, from 990 to 10 gives (10 - 990 + 1000) % 1000 = 20.
      const int ticks = (Inspect::writePos(engine) - before + frames) % frames;
      // Each call processes one frame, so this limits the clock ticks spent on a single frame.
      ASSERT_LE(ticks, 4097) << torn;
      ASSERT_TRUE(std::isfinite(outL[0])) << torn;
    }
    const float period = Inspect::clockPeriod(engine);
    // A NaN period fails both comparisons, so the two limits also prove that the period is a
    // number.
    EXPECT_GE(period, DelayEngine::kMinClockPeriod) << torn;
    EXPECT_LE(period, DelayEngine::kMaxClockPeriod) << torn;
    applyProgram(engine, kFactoryProgram0);  // a sane setting brings the clock back
    engine.suspend();
    engine.resume(44100.0f);
    engine.process(in.data(), in.data(), outL.data(), outR.data(), 512, std::nullopt, std::nullopt);
    EXPECT_EQ(Inspect::clockPeriod(engine), 1.0f) << torn;
    EXPECT_TRUE(Inspect::stateFinite(engine)) << torn;
  }
}

// Cycle arithmetic for every delay time, including 0 and denormal ones, and
// song positions near the limit: no integer overflow (UBSan checks).
TEST(Robustness, CycleArithmeticNeverOverflows) {
  const float delays[] = {0.0f, 1e-40f, 1e-30f, 1e-7f, 0.5f, 1.0f};
  // 1e9 still fits a 32-bit integer, whose limit is about 2.147e9, but three times that does not,
  // so careless multiplication would show up here.
  const double positions[] = {0.0, 1e9, -1e9, 123456.789, 1e-300};
  for (float delay : delays) {
    DelayEngine engine;
    applyProgram(engine, kFactoryProgram0);
    engine.setParameter(3, delay);
    // Parameter 13 at 1 engages the repeat.
    engine.setParameter(13, 1.0f);
    std::vector<float> in(64, 0.1f), outL(64), outR(64);
    for (double ppq : positions)
      for (int k = 0; k < 3; ++k) {
        // The three calls change tempo tenfold, drop the song position and bring it back in a
        // block of no frames. Going round three times also covers the step from the empty block
        // back to a full one.
        engine.process(in.data(), in.data(), outL.data(), outR.data(), 64, 400.0, ppq);
        engine.process(in.data(), in.data(), outL.data(), outR.data(), 64, 40.0, std::nullopt);
        engine.process(in.data(), in.data(), outL.data(), outR.data(), 0, 40.0, ppq);
      }
    EXPECT_TRUE(Inspect::stateFinite(engine)) << delay;
    float phase, peak;
    int effective, nominal;
    bool flag;
    engine.getMonitorState(phase, peak, effective, nominal, flag);
    // A delay that overflowed on its way to an integer would typically show up as a negative
    // number.
    EXPECT_GE(effective, 0);
  }
}

// Missing inputs, a missing right output and a negative frame count must be survived. The first
// and third calls also give both channels the same output buffer.
TEST(Robustness, NullAndEmptyBuffers) {
  DelayEngine engine;
  std::vector<float> in(8, 0.1f), out(8);
  engine.process(nullptr, nullptr, out.data(), out.data(), 8, std::nullopt, std::nullopt);
  engine.process(in.data(), nullptr, out.data(), nullptr, 8, std::nullopt, std::nullopt);
  engine.process(in.data(), in.data(), out.data(), out.data(), -5, std::nullopt, std::nullopt);
  EXPECT_TRUE(Inspect::stateFinite(engine));
}

}  // namespace
