#pragma once
// The clock's steps at a steady rate, formed ahead: for each sample the
// ticks made before it, the phase it starts at and its start fraction, bit
// for bit as ClockState::step makes them. One by one they are a chain of
// divisions; where the rate's grid allows, four samples at a time. The tick
// schedule (TickSchedule.h) keeps them while the clock keeps its rate.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VariableClock.h"

namespace quelta {

template <int Samples>
struct ClockSteps {
  // Room for a stretch of Samples from any sample of a period of up to
  // Samples samples, and for the runs of four to read past the last.
  static constexpr int kLength = 2 * Samples;
  static constexpr int kMaxTicks = 2 * kLength;
  int ticks[kLength + 4];    // the ticks made before sample n
  float phase[kLength + 4];  // the phase sample n starts at
  // The times of sample n's first and second tick once the period is found;
  // until then the first holds its start fraction.
  float first[kLength + 4], second[kLength + 4];
  int length = 0;        // samples formed
  bool twoTicks = false;  // whether a sample can make two ticks
  // Whether the steps are formed one by one: off the grid of stepsAhead, or
  // where its even increments four at a time miss too often. The misses come
  // and go as the phase drifts: the runs are judged every kJudged samples
  // they form, and once against them the steps stay one by one at the rate.
  bool oneByOne = false;
  int judgedFormed = 0, judgedMisses = 0;
  // Whether every step from a phase on the even grid adds the rate exactly
  // (see turns).
  bool exactTurns = false;
  // Whether the runs of four below one tick keep to ties (see stepsAhead).
  bool tiesBelowRate = false;

  // The forms the steps take at the clock's rate, anew for each rate.
  void setRate(const ClockState& clock) {
    const uint32_t bits = floatBits(clock.rate);
    // Below one tick per sample the phase stays under 2 after the step.
    twoTicks = clock.rate >= 1.0f;
    oneByOne = clock.powerOfTwo || clock.rate < kLeastGridRate;
    exactTurns = twoTicks && !clock.powerOfTwo && (bits & 1u) == 0;
    tiesBelowRate = !twoTicks && clock.rate >= 0.5f && (bits & 1u) != 0;
    judgedFormed = judgedMisses = 0;
  }

 protected:
  // The clock's steps at its own period from sample n on, up to end: the
  // start fraction as startFraction forms it while the period stands, the
  // phase and its ticks, one sample after the other. Stops early (with
  // kStopped) at a sample that would make more than two ticks and, where
  // Search, after the phase is back at startBits (kRepeats). From one tick
  // per sample up (Above), every sample makes one tick at least: the phase
  // is not negative, nor then the start fraction.
  static constexpr int kReached = 0, kRepeats = 1, kStopped = 2;
  template <bool Exact, bool Search, bool Above>
#if defined(__GNUC__) && !defined(__clang__)
  // GCC would split the loop into one for each array, each stepping the
  // clock anew.
  [[gnu::optimize("no-tree-loop-distribution")]]
#endif
  int steps(int& formed, int end, float rate, uint32_t startBits) {
    int n = formed;  // a local, which the array stores cannot alias
    float at = phase[n];
    int made = ticks[n];
    const auto step = [&] {
      const float t0 = Exact ? (at - 1.0f) + 1.0f : startAtOwnRate(at, rate);
      first[n] = t0;
      float p = t0 + rate;
      // Only the rate 2, a power of two, can reach 3 (below it the start
      // fraction stays under 1 - 2^-24).
      if (Exact && p >= 3.0f) return kStopped;
      // From 1 up, p - 2 is (p - 1) - 1, each difference exact.
      if (Above && p >= 2.0f) {
        p = p - 2.0f;
        made += 2;
      } else if (Above || p >= 1.0f) {
        p = p - 1.0f;
        ++made;
      }
      at = p;
      ++n;
      ticks[n] = made;
      phase[n] = at;
      return Search && floatBits(at) == startBits ? kRepeats : kReached;
    };
    int result = kReached;
    while (n + 4 <= end && result == kReached) {
      result = step();
      if (result == kReached) result = step();
      if (result == kReached) result = step();
      if (result == kReached) result = step();
    }
    while (n < end && result == kReached) result = step();
    formed = n;
    return result;
  }
  // The phase in units of 2^-26. From a quarter tick per sample up, every
  // p = t0 + rate of a step (at least the rate, its ulp 2^-25 at least) lies
  // on that grid, and so does the phase it leaves, p less its whole ticks.
  static constexpr int kUnitBits = 26;
  static constexpr int32_t kUnitMask = (1 << kUnitBits) - 1;
  static constexpr float kUnits = 67108864.0f, kUnit = 1.0f / kUnits, kLeastGridRate = 0.25f;
  static constexpr int kMissSpacing = 8, kMissSpacingAbove = 5, kJudged = 256;
  static constexpr float kTiesRate = 1.5f;
  static int32_t inUnits(float v) { return static_cast<int32_t>(v * kUnits); }

  // Samples n .. end - 1 as steps<false, false, Above> forms them, four at a
  // time, without a chain of divisions from one sample to the next: each lane
  // starts at the phase the last step's increment leaves after the lane
  // before, which its own step checks. Up to the first lane whose step lands
  // elsewhere the lanes started right, and where that lane landed is the
  // next sample's start; the runs keep the rate's own increment, which the
  // steps leave by a unit now and then and come back to. Returns the misses.
  // Where Ties (from kTiesRate up, at a rate of an odd number of u = 2^-23;
  // an even one turns the phase exactly, see turns), most steps go from a
  // phase of a multiple of 4u to two ticks: the sum, an odd number of u, is
  // a tie on the grid of 2u, which goes to the multiple of 4u, and the runs
  // keep the rate rounded to one. A step to one tick leaves an odd phase, and
  // the two steps after it (an exact one, then a tie the other way) leave
  // that increment as well: after a miss two steps go one by one.
  // Below one tick, from half a tick per sample up at an odd number of
  // u = 2^-24 (tiesBelowRate), the same holds a grid finer: steps to one
  // tick, a step to none in a few leaving the phase odd.
  template <bool Above, bool Ties = false>
  int stepsAhead(int& formed, int end, float rate) {
    // The sample as an index of the arrays' own width.
    std::ptrdiff_t n = formed;
    int misses = 0;
    // A start off the grid (or -0) takes a step of its own.
    while (n < end &&
           floatBits(static_cast<float>(inUnits(phase[n])) * kUnit) != floatBits(phase[n])) {
      int one = static_cast<int>(n);
      steps<false, false, Above>(one, one + 1, rate, 0);
      n = one;
    }
    int32_t base = inUnits(phase[n]);
    int made = ticks[n];
    const auto stepOne = [&] {
      const float start = static_cast<float>(base) * kUnit;
      const float t0 = startAtOwnRate(start, rate);
      const int32_t to = inUnits(t0 + rate);
      phase[n] = start;
      first[n] = t0;
      ticks[n++] = made;
      made += to >> kUnitBits;
      base = to & kUnitMask;
    };
    const F4 rate4 = splat(rate), units = splat(kUnits), unit = splat(kUnit);
    const auto ints = [](int32_t v) { return I4{v, v, v, v}; };
    const int lastRun = end - 4;  // the last sample a run of four may start at
    if (n <= lastRun) {
      const int32_t own = inUnits(rate);
      constexpr int32_t tie = Above ? 32 : 16;  // 4u in units
      const int32_t step = Ties ? (own + tie / 2) & -tie : own;
      const I4 increment = ints(step), stride = ints(4 * step);
      const I4 offsets = wrappingAdd(increment & I4{0, -1, 0, -1},
                                     wrappingAdd(increment, increment) & I4{0, 0, -1, -1});
      // Each lane's start and the ticks before it, from base on.
      I4 at{}, before{};
      const auto lanes = [&] {
        const I4 whole = wrappingAdd(ints(base), offsets);
        at = whole & kUnitMask;
        before = wrappingAdd(ints(made), shiftRight(whole, kUnitBits));
      };
      lanes();
      for (;;) {
        const F4 start = toFloats(at) * unit;
        const F4 t0 = startAtOwnRate(start, rate4);
        const I4 landed = truncated((t0 + rate4) * units);
        storeRun(phase + n, start);
        storeRun(first + n, t0);
        std::memcpy(ticks + n, &before, sizeof before);
        const int expected = laneMask(landed == wrappingAdd(at, increment));
        if (expected != 15) [[unlikely]] {
          // The first lane that missed started right, as stored; where it
          // landed, from its stored start fraction, is the next run's start.
          n += std::countr_zero(static_cast<unsigned>(~expected));
          const int32_t to = inUnits(first[n] + rate);
          made = ticks[n] + (to >> kUnitBits);
          base = to & kUnitMask;
          ++n;
          ++misses;
          if (Ties)
            for (int i = 0; i < 2 && n < end; ++i) stepOne();
          if (n > lastRun) break;
          lanes();
          continue;
        }
        n += 4;
        const I4 next = wrappingAdd(at, stride);
        before = wrappingAdd(before, shiftRight(next, kUnitBits));
        at = next & kUnitMask;
        if (n > lastRun) {
          base = at[0];
          made = before[0];
          break;
        }
      }
    }
    while (n < end) stepOne();
    ticks[n] = made;
    phase[n] = static_cast<float>(base) * kUnit;
    formed = static_cast<int>(n);
    return misses;
  }

  // Samples n .. end - 1 at a rate of 1 up to 2 whose last bit is 0, an
  // even number of units u = 2^-23. From a phase a on the grid of 2u the
  // start fraction t0 lies within u / 2 of it: the product rounds by half an
  // ulp of itself at most, under an ulp of a - 1 once divided by the rate, so
  // the quotient rounds to within an ulp of a - 1 (2^-24 at most), and adding
  // 1 is exact below a phase of 0.5 and rounds to a's own grid of u / 2
  // above. a + rate lies on the grid of 2u, on which
  // t0 + rate rounds to it (at most u / 2 away, a tie going to the even
  // last bit below 2; the grid is 2u from 2 up): every step turns the phase
  // by the rate exactly, and it stays on the grid. The phases, their ticks
  // and start fractions come four lanes at a time, a lane's phase and ticks
  // going on by four rates. A start off the grid takes steps of its own.
  void turns(int& formed, int end, float rate) {
    int n = formed;
    const auto onGrid = [this](int k) {
      const int32_t units = inUnits(phase[k]);
      return (units & kEvenMask) == 0 &&
             floatBits(static_cast<float>(units) * kUnit) == floatBits(phase[k]);
    };
    while (n < end && !onGrid(n)) steps<false, false, true>(n, n + 1, rate, 0);
    if (n == end) {
      formed = n;
      return;
    }
    const int32_t step = inUnits(rate);
    const auto ints = [](int32_t v) { return I4{v, v, v, v}; };
    const I4 start = wrappingAdd(ints(inUnits(phase[n])), I4{0, step, 2 * step, 3 * step});
    I4 at = start & kUnitMask;
    I4 made = wrappingAdd(ints(ticks[n]), shiftRight(start, kUnitBits));
    const I4 stride = ints(4 * step);
    const F4 rate4 = splat(rate), unit = splat(kUnit);
    for (; n + 4 <= end; n += 4) {
      const F4 from = toFloats(at) * unit;
      storeRun(phase + n, from);
      storeRun(first + n, startAtOwnRate(from, rate4));
      std::memcpy(ticks + n, &made, sizeof made);
      const I4 next = wrappingAdd(at, stride);
      made = wrappingAdd(made, shiftRight(next, kUnitBits));
      at = next & kUnitMask;
    }
    int32_t base = at[0];
    int count = made[0];
    for (; n < end; ++n) {
      const float from = static_cast<float>(base) * kUnit;
      phase[n] = from;
      first[n] = startAtOwnRate(from, rate);
      ticks[n] = count;
      base += step;
      count += base >> kUnitBits;
      base &= kUnitMask;
    }
    ticks[n] = count;
    phase[n] = static_cast<float>(base) * kUnit;
    formed = n;
  }
  // The grid of 2u in units of 2^-26.
  static constexpr int32_t kEvenMask = 15;

  template <bool Search>
  int steps(int& n, int end, const ClockState& clk, uint32_t startBits) {
    const float rate = clk.rate;
    if (!Search && exactTurns) {
      turns(n, end, rate);
      return kReached;
    }
    if (!Search && !oneByOne) {
      // Beyond one miss in kMissSpacing samples (kMissSpacingAbove at two ticks,
      // where the steps one by one cost more) those cost less.
      const int from = n;
      if (!twoTicks)
        judgedMisses += tiesBelowRate ? stepsAhead<false, true>(n, end, rate)
                                      : stepsAhead<false>(n, end, rate);
      else if (rate >= kTiesRate) judgedMisses += stepsAhead<true, true>(n, end, rate);
      else judgedMisses += stepsAhead<true>(n, end, rate);
      judgedFormed += n - from;
      if (judgedFormed >= kJudged) {
        oneByOne = judgedMisses * (twoTicks ? kMissSpacingAbove : kMissSpacing) > judgedFormed;
        judgedFormed = judgedMisses = 0;
      }
      return kReached;
    }
    if (clk.powerOfTwo)
      return twoTicks ? steps<true, Search, true>(n, end, rate, startBits)
                      : steps<true, Search, false>(n, end, rate, startBits);
    return twoTicks ? steps<false, Search, true>(n, end, rate, startBits)
                    : steps<false, Search, false>(n, end, rate, startBits);
  }
};

}  // namespace quelta
