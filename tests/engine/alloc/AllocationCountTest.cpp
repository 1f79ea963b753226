// Processing, automation and the monitor calls allocate nothing: every global
// operator new of this test binary is counted.

#include <gtest/gtest.h>

#include <vector>

#include "CountingAllocator.h"
#include "DelayEngine.h"

namespace {

TEST(Allocation, NoneWhileProcessingAutomatingOrMonitoring) {
  auto engine = std::make_unique<DelayEngine>();
  engine->resume(48000.0f);
  std::vector<float> inL(1024), inR(1024), outL(1024), outR(1024);
  for (size_t j = 0; j < inL.size(); ++j) {
    // Gives a repeatable signal from -1.00 to 0.99: for j = 1, 7919 % 200 = 119, and 119 / 100 - 1
    // = 0.19.
    inL[j] = static_cast<float>((j * 7919) % 200) / 100.0f - 1.0f;
    inR[j] = -inL[j];
  }
  // Read after the engine and the buffers exist, so that their own allocations do not count.
  const long before = allocations.load();
  // Pairs of parameter index and value, applied one after the other without a reset, so each
  // setting also meets the state left by the ones before. The small indices are exact as float.
  const float settings[][2] = {{9, 0.0f}, {10, 1.0f}, {11, 1.0f}, {11, 0.5f}, {11, 0.0f},
                               {4, 1.0f}, {7, 1.0f}, {6, 0.8f},   {13, 1.0f}, {13, 0.0f},
                               {15, 1.0f}, {16, 0.7f}, {17, 0.3f}, {14, 0.0f}, {14, 1.0f},
                               {3, 0.0f},  {3, 0.3f}, {12, 0.9f}};
  int n = 1;
  for (const auto& s : settings) {
    engine->setParameter(static_cast<int>(s[0]), s[1]);
    for (int b = 0; b < 20; ++b) {
      engine->process(inL.data(), inR.data(), outL.data(), (b % 5) ? outR.data() : nullptr, n,
                      b % 2 ? std::optional<double>(125.0) : std::nullopt,
                      b % 3 ? std::optional<double>(b * 0.1) : std::nullopt);
      // Varies the block length as 1, 4, 13, 40, 121, 364, 72 and so on. The remainder keeps it
      // between 1 and 1021, within the 1024 frames of the buffers.
      n = n * 3 % 1021 + 1;
      float phase, peak;
      int effective, nominal;
      bool flag;
      engine->getMonitorState(phase, peak, effective, nominal, flag);
      engine->setTempoFromEditor(0.3f + 0.01f * static_cast<float>(b));
      (void)engine->displayValues();
      (void)engine->getParameter(b % 18);
    }
  }
  engine->suspend();
  engine->resume(48000.0f);  // same rate: the delay memory stays
  engine->process(inL.data(), inR.data(), outL.data(), outR.data(), 512, std::nullopt,
                  std::nullopt);
  EXPECT_EQ(allocations.load() - before, 0);
}

// Guards the test above, which would pass with a counter that never moves. The vector object and
// its ten ints make two allocations.
TEST(Allocation, CounterSeesAllocations) {
  const long before = allocations.load();
  auto* p = new std::vector<int>(10);
  delete p;
  EXPECT_GE(allocations.load() - before, 2);
}

}  // namespace
