// Automation, editor and monitor calls on other threads while audio is
// processed. Run under ThreadSanitizer (-DQUELTA_TSAN=ON) it must be clean;
// in every build the output stays finite and no hand-over is lost.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"

namespace {

TEST(EngineThreads, AutomationAndMonitorWhileProcessing) {
  auto engine = std::make_unique<DelayEngine>();
  applyProgram(*engine, kFactoryProgram0);
  engine->resume(44100.0f);
  std::atomic<bool> stop{false};
  std::atomic<long> audioBlocks{0};
  std::atomic<bool> finite{true};

  std::thread audio([&] {
    TestRandom rnd(1);
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    while (!stop.load()) {
      for (int j = 0; j < 256; ++j) {
        inL[j] = rnd.noise();
        inR[j] = rnd.noise();
      }
      const int n = 1 + rnd.below(256);
      engine->process(inL.data(), inR.data(), outL.data(), outR.data(), n, 100.0 + rnd.below(50),
                      std::nullopt);
      for (int j = 0; j < n; ++j)
        if (!std::isfinite(outL[j]) || !std::isfinite(outR[j])) finite.store(false);
      audioBlocks.fetch_add(1);
    }
  });
  std::thread automation([&] {
    TestRandom rnd(2);
    while (!stop.load()) {
      engine->setParameter(rnd.below(18), rnd.unit());
      if (rnd.chance(0.01f)) engine->resetClockMode();
    }
  });
  std::thread editor([&] {
    TestRandom rnd(3);
    while (!stop.load()) {
      float phase, peak;
      int effective, nominal;
      bool flag;
      engine->getMonitorState(phase, peak, effective, nominal, flag);
      (void)engine->displayValues();
      (void)engine->getParameter(rnd.below(18));
      (void)engine->getTempo();
      if (rnd.chance(0.05f)) engine->setTempoFromEditor(rnd.unit());
    }
  });
  while (audioBlocks.load() < 3000) std::this_thread::yield();
  stop.store(true);
  audio.join();
  automation.join();
  editor.join();
  EXPECT_TRUE(finite.load());
}

// A repeat switch written while a block runs is not undone by the block's
// write-back: the next block starts with its fade restart and state.
TEST(EngineThreads, RepeatSwitchDuringABlockIsKept) {
  auto engine = std::make_unique<DelayEngine>();
  applyProgram(*engine, kFactoryProgram0);
  engine->resume(44100.0f);
  std::vector<float> in(4096, 0.25f), outL(4096), outR(4096);
  for (int round = 0; round < 20; ++round) {
    const float value = round % 2 ? 1.0f : 0.0f;
    std::atomic<bool> started{false};
    std::thread audio([&] {
      started.store(true);
      for (int b = 0; b < 8; ++b)
        engine->process(in.data(), in.data(), outL.data(), outR.data(), 4096, std::nullopt,
                        std::nullopt);
    });
    while (!started.load()) std::this_thread::yield();
    engine->setParameter(13, value);
    audio.join();
    engine->process(in.data(), in.data(), outL.data(), outR.data(), 1, std::nullopt,
                    std::nullopt);
    EXPECT_EQ(DelayEngineInspector::repeatEngaged(*engine), value == 1.0f);
  }
}

}  // namespace
