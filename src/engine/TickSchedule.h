#pragma once
// The tick schedule of a steady clock at any ratio up to two ticks per
// sample: for each sample the ticks made before it, the phase it starts at
// and the times of its ticks, from the clock's own steps (ClockSteps.h);
// kept while the clock keeps its rate, and its period found where the phase
// repeats. The writes of a stretch on it are
// writeScheduledRun's, its reads readScheduledPair's, its fade
// fadeScheduledRun's.

#include <cstdint>

#include "ClockSteps.h"

namespace quelta {

template <int Samples>
struct TickSchedule : ClockSteps<Samples> {
  using Steps = ClockSteps<Samples>;
  using Steps::first, Steps::kLength, Steps::kMaxTicks, Steps::length, Steps::phase,
      Steps::second, Steps::ticks, Steps::twoTicks, Steps::oneByOne, Steps::kReached,
      Steps::kRepeats;
  int period = 0;        // samples after which the phase is back at its start bits; 0: none
  // Samples the period is still looked for. A phase may fall into a cycle
  // only after millions of samples: without a period the search comes back
  // once kSearchAgain samples have been formed since it ended.
  int searchLeft = 0, formedSince = 0;
  static constexpr int kSearchAgain = 1 << 18;
  int next = 0;          // the sample the stretch after the last one starts at
  // The writes' kind: one tick at most, two, two in a few samples only (up
  // to 1.2 ticks per sample) or one in all but a few (from kDenseRate up),
  // where most runs of four make one tick each; each at a rate that is not a
  // power of two or (4 on) is.
  int writeKind = 0;
  static constexpr float kSparseRate = 1.2f, kDenseRate = 0.92f;
  uint32_t rateBits = 0, inverseBits = 0;
  bool powerOfTwo = false;
  // A stretch's read values side by side from the four before it on, and
  // where the memory has no room for them the values its ticks write, each
  // at the schedule's own tick numbers.
  alignas(16) float reads[2 * (kMaxTicks + 8)];
  alignas(16) float values[2][kMaxTicks + 4];

  // The sample a stretch of the clock from its state starts at, with the
  // samples after it formed as far as count (fewer where a sample would make
  // more than two ticks); sets available to the samples there are.
  int place(const ClockState& clock, int count, int& available) {
    // A negative phase, left by a change of rate, is soon passed sample by
    // sample (a phase of 1 or more, which the clock never leaves, as well).
    if (!(clock.phase >= 0.0f && clock.phase < 1.0f)) {
      available = 0;
      return 0;
    }
    const bool sameRate = floatBits(clock.rate) == rateBits &&
                          floatBits(clock.inverse) == inverseBits &&
                          clock.powerOfTwo == powerOfTwo;
    if (!sameRate) {
      rateBits = floatBits(clock.rate);
      inverseBits = floatBits(clock.inverse);
      powerOfTwo = clock.powerOfTwo;
      this->setRate(clock);
      writeKind = (!twoTicks ? (clock.rate >= kDenseRate ? 3 : 0)
                             : clock.rate < kSparseRate ? 2 : 1) +
                  (powerOfTwo ? 4 : 0);
      searchLeft = 2 * kLength;
      formedSince = 0;
    } else if (period == 0 && searchLeft == 0 && formedSince >= kSearchAgain) {
      searchLeft = 2 * kLength;
      formedSince = 0;
    }
    int at = sameRate ? find(floatBits(clock.phase)) : -1;
    if (at < 0 || (period == 0 && at + count > kLength)) {
      // A phase the schedule does not hold: it starts anew there.
      length = period = next = at = 0;
      ticks[0] = 0;
      phase[0] = clock.phase;
    }
    // Once the rate has stood through the search for its period, steps four
    // at a time form the schedule to its end at once: fewer calls, and their
    // runs longer. Steps one by one go no further than the stretch, so that
    // their chain of divisions overlaps the stretch's other work.
    if (period == 0 && length < at + count)
      extend(clock, searchLeft > 0 || oneByOne ? at + count : kLength);
    available = length - at < count ? length - at : count;
    return at;
  }

  // After a stretch of count samples from sample at.
  void advance(int at, int count) { next = period > 0 ? (at + count) % period : at + count; }

 private:
  // The sample that starts at the phase with these bits: the one after the
  // last stretch, else any of a period; -1 for none.
  int find(uint32_t bits) const {
    if (next <= length && floatBits(phase[next]) == bits) return next;
    for (int n = 0; n < period; ++n)
      if (floatBits(phase[n]) == bits) return n;
    return -1;
  }

  // Forms samples length .. end - 1. The steps change nothing but the phase:
  // once it is back at its start bits, the samples before repeat; the times
  // of their ticks are formed four samples at a time, as tickWrites forms
  // them, and whole periods are copied onto their end until there is room
  // for a stretch from any sample of the first.
  [[gnu::noinline]] void extend(const ClockState& clk, int end) {
    const int from = length;
    const float rate = clk.rate;
    const uint32_t startBits = floatBits(phase[0]);
    int n = from, result = kReached;
    if (searchLeft > 0) {
      const int stop = end - n < searchLeft ? end : n + searchLeft;
      result = this->template steps<true>(n, stop, clk, startBits);
      searchLeft -= n - from;
      // A period longer than a stretch leaves no room for its copies.
      if (result == kRepeats) {
        if (n <= Samples) period = n;
        else result = kReached;
      }
    }
    if (result == kReached && n < end) this->template steps<false>(n, end, clk, startBits);
    if (searchLeft == 0) formedSince += n - from;
    length = n;

    // Until the phase repeats, the writes form the times from the start
    // fractions as they go: each sample's are needed once.
    if (period == 0) return;
    const F4 one = splat(1.0f);
    const TickTimes times{rate, clk.inverse, clk.powerOfTwo};
    for (int i = 0; i < period; i += 4) {
      const F4 u = one - loadRun(first + i);
      storeRun(first + i, times.at(u));
      storeRun(second + i, times.at(u + one));
    }
    const int periodTicks = ticks[period];
    length = Samples + period;
    for (int i = period; i < length; ++i) {
      ticks[i + 1] = ticks[i + 1 - period] + periodTicks;
      phase[i + 1] = phase[i + 1 - period];
      first[i] = first[i - period];
      second[i] = second[i - period];
    }
  }
};

}  // namespace quelta
