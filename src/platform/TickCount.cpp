/*
 * Gives the rest of the code a monotonic millisecond clock and a blocking sleep, each looking up
 * its replaceable hook anew on every call.
 */
#include "TickCount.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<TickCountHook> tickHook{nullptr};
std::atomic<SleepHook> sleepHook{nullptr};
}  // namespace

std::uint32_t getTickCount() {
  if (TickCountHook hook = tickHook.load(std::memory_order_relaxed)) return hook();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits, so 4294967295 is followed by 0.
  return static_cast<std::uint32_t>(milliseconds);
}

void sleepMilliseconds(std::uint32_t milliseconds) {
  if (SleepHook hook = sleepHook.load(std::memory_order_relaxed)) {
    hook(milliseconds);
    return;
  }
  timespec wait{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
  // After a signal, nanosleep has stored the unslept time in wait, so the loop sleeps the
  // remainder and not the whole span again.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void setTickCountHook(TickCountHook hook) { tickHook.store(hook, std::memory_order_relaxed); }
void setSleepHook(SleepHook hook) { sleepHook.store(hook, std::memory_order_relaxed); }
