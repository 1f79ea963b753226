/*
 * Checks the tick counter and sleep against real time first, then through hooks that give a fixed
 * tick and add up sleep requests.
 */
#include <gtest/gtest.h>

#include "TickCount.h"

namespace {
std::uint32_t fixedTicks() { return 0xFFFFFFFFu; }
std::uint32_t slept = 0;
void recordSleep(std::uint32_t milliseconds) { slept += milliseconds; }
}  // namespace

TEST(TickCount, CountsMillisecondsAndSleeps) {
  const std::uint32_t before = getTickCount();
  sleepMilliseconds(20);
  const std::uint32_t elapsed = getTickCount() - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 1000u);
}

TEST(TickCount, TestsReplaceTheClockAndTheSleep) {
  setTickCountHook(fixedTicks);
  setSleepHook(recordSleep);
  EXPECT_EQ(getTickCount(), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(getTickCount() + 2u), 1u);  // differences survive the wrap
  sleepMilliseconds(4);
  EXPECT_EQ(slept, 4u);
  // Null brings the real clock back. The hooks outlive the test body, so later tests would
  // otherwise see frozen time.
  setTickCountHook(nullptr);
  setSleepHook(nullptr);
  EXPECT_NE(getTickCount(), 0xFFFFFFFFu);
}
