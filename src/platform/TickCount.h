#pragma once
// The system's millisecond tick count: 32 bits, wrapping about every 49.7
// days. Take differences of tick counts as unsigned 32-bit values so that a
// wrap does no harm.
//
// Threads: any.

#include <cstdint>

std::uint32_t getTickCount();

// Blocks the calling thread for about this many milliseconds.
void sleepMilliseconds(std::uint32_t milliseconds);

// Tests replace the clock and the sleep (a fake clock that a fake sleep
// advances); null restores the system's.
using TickCountHook = std::uint32_t (*)();
using SleepHook = void (*)(std::uint32_t milliseconds);
void setTickCountHook(TickCountHook hook);
void setSleepHook(SleepHook hook);
