#pragma once
// The tick schedule of a steady clock at any ratio up to two ticks per
// sample: for each sample the ticks made before it, the phase it starts at
// and the times of its ticks, from the clock's own steps; kept while the
// clock keeps its rate. Then the reads and writes of a stretch on it, four
// samples at a time.

#include <cstdint>
#include <cstring>

#include "VariableClock.h"

namespace quelta {

// A tap that only records the times of a sample's ticks: tick k of the
// sample at slot[k * stride].
template <int Stride>
struct TickTimes {
  float* slot;
  int& made;
  void tick(const PairCubic&, float t) const {
    slot[made * Stride] = t;
    ++made;
  }
};

template <int Samples>
struct TickSchedule {
  // Room for a stretch of Samples from any sample of a period of up to
  // Samples samples, and for the runs of four to read past the last.
  static constexpr int kLength = 2 * Samples;
  int ticks[kLength + 4];    // the ticks made before sample n
  float phase[kLength + 4];  // the phase sample n starts at
  // The times of sample n's first and second tick; a third has a row too,
  // so that a sample that makes one can be recorded and left out.
  float times[3][kLength + 4];
  int length = 0;        // samples formed
  int period = 0;        // samples after which the phase is back at its start bits; 0: none
  int searchLeft = 0;    // samples the period is still looked for
  int next = 0;          // the sample the stretch after the last one starts at
  bool twoTicks = false;  // whether a sample formed makes two ticks
  uint32_t rateBits = 0, inverseBits = 0;
  bool powerOfTwo = false;

  // The sample a stretch of the clock from its state starts at, with the
  // samples after it formed as far as count (fewer where a sample would make
  // more than two ticks); sets available to the samples there are.
  int place(const ClockState& clock, int count, int& available) {
    const bool sameRate = floatBits(clock.rate) == rateBits &&
                          floatBits(clock.inverse) == inverseBits &&
                          clock.powerOfTwo == powerOfTwo;
    if (!sameRate) {
      rateBits = floatBits(clock.rate);
      inverseBits = floatBits(clock.inverse);
      powerOfTwo = clock.powerOfTwo;
      searchLeft = 2 * kLength;
    }
    int at = sameRate ? find(floatBits(clock.phase)) : -1;
    if (at < 0 || (period == 0 && at + count > kLength)) {
      // A phase the schedule does not hold: it starts anew there.
      length = period = next = at = 0;
      twoTicks = false;
      ticks[0] = 0;
      phase[0] = clock.phase;
    }
    if (period == 0 && length < at + count) extend(clock, at + count);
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

  // Forms samples length .. end - 1 from the clock's steps at its own period.
  // The steps change nothing but the phase: once it is back at its start
  // bits, the samples before repeat, and whole periods are copied onto their
  // end until there is room for a stretch from any sample of the first.
  void extend(const ClockState& clock, int end) {
    ClockState clk = clock;
    clk.phase = phase[length];
    const uint32_t startBits = floatBits(phase[0]);
    const History none{};
    int n = length, made = ticks[n];
    while (n < end) {
      int k = 0;
      clk.step(clk.period, TickTimes<kLength + 4>{&times[0][n], k}, none);
      if (k > 2) break;
      twoTicks |= k == 2;
      made += k;
      ++n;
      ticks[n] = made;
      phase[n] = clk.phase;
      if (searchLeft > 0) {
        --searchLeft;
        if (floatBits(clk.phase) == startBits) {
          period = n;
          break;
        }
      }
    }
    length = n;
    if (period == 0) return;
    const int periodTicks = ticks[period];
    length = Samples + period;
    for (int i = period; i < length; ++i) {
      ticks[i + 1] = ticks[i + 1 - period] + periodTicks;
      phase[i + 1] = phase[i + 1 - period];
      times[0][i] = times[0][i - period];
      times[1][i] = times[1][i - period];
    }
  }
};

// Lanes 0 and 1 of v into p[0] and p[1].
inline void storeLowPair(float* p, F4 v) { std::memcpy(p, &v, 2 * sizeof(float)); }

// The writes of a scheduled stretch for one channel, before the fade: w
// holds the write-interpolation inputs, the three before the stretch first;
// sample n's ticks write the interpolation over w[n] .. w[n + 3] at the
// times first[n] and second[n] into out from out[before[n] - base] on. The
// values of a sample with fewer ticks land where the next sample's go, so
// the samples are written in turn; out has room for two past the last tick.
template <bool TwoTicks>
void writeScheduledRun(const float* w, const int* before, int base, const float* first,
                       const float* second, int count, float* out) {
  const auto at = [&](int n) { return out + (before[n] - base); };
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    const RunCubic cubic(loadRun(w + n), loadRun(w + n + 1), loadRun(w + n + 2),
                         loadRun(w + n + 3));
    const F4 v1 = cubic.atEach(loadRun(first + n));
    if constexpr (TwoTicks) {
      const F4 v2 = cubic.atEach(loadRun(second + n));
      const F4 low = shuffle<0, 4, 1, 5>(v1, v2), high = shuffle<2, 6, 3, 7>(v1, v2);
      storeLowPair(at(n), low);
      storeLowPair(at(n + 1), shuffle<2, 3, 2, 3>(low, low));
      storeLowPair(at(n + 2), high);
      storeLowPair(at(n + 3), shuffle<2, 3, 2, 3>(high, high));
    } else {
      *at(n) = v1[0];
      *at(n + 1) = v1[1];
      *at(n + 2) = v1[2];
      *at(n + 3) = v1[3];
    }
  }
  for (; n < count; ++n) {
    const Cubic<float> cubic(w[n], w[n + 1], w[n + 2], w[n + 3]);
    at(n)[0] = cubic.at(first[n]);
    if (TwoTicks) at(n)[1] = cubic.at(second[n]);
  }
}

// The writes into the delay memory: each mixed with the value at the read
// position as the fade prescribes.
inline void fadeScheduledRun(const float* values, int ticks, const float* readAt, float* writeAt,
                             float keep, float fade) {
  const F4 keep4 = splat(keep), fade4 = splat(fade);
  int i = 0;
  for (; i + 4 <= ticks; i += 4)
    storeRun(writeAt + i, keep4 * loadRun(readAt + i) + fade4 * loadRun(values + i));
  for (; i < ticks; ++i) writeAt[i] = keep * readAt[i] + fade * values[i];
}

// A scheduled stretch's read interpolations, which depend on the memory
// alone: each sample's at the phase it ends at over the four newest read
// values, both channels and two samples in one run. reads holds the read
// values side by side from the four before the stretch on; sample n ends
// after[n] of them in, at phase after its ticks. Where the phase is 0 the
// interpolation of the memory's values, finite as the limiter keeps them, is
// the second newest value itself except for a negative zero, for which
// readInterpolation forms it too.
inline void readScheduledRun(const float* reads, const int* after, int base, const float* phase,
                             int count, F4* delayed) {
  const F4 none{};
  int n = 0;
  for (; n + 2 <= count; n += 2) {
    const float* p = reads + 2 * (after[n] - base);
    const float* q = reads + 2 * (after[n + 1] - base);
    const F4 a = loadRun(p), b = loadRun(p + 4), c = loadRun(q), d = loadRun(q + 4);
    const RunCubic cubic(shuffle<0, 1, 4, 5>(a, c), shuffle<2, 3, 6, 7>(a, c),
                         shuffle<0, 1, 4, 5>(b, d), shuffle<2, 3, 6, 7>(b, d));
    const F4 at = loadPair(phase + n);
    const F4 v = cubic.atEach(shuffle<0, 0, 1, 1>(at, at));
    delayed[n] = shuffle<0, 1, 4, 5>(v, none);
    delayed[n + 1] = shuffle<2, 3, 4, 5>(v, none);
  }
  for (; n < count; ++n) {
    const float* p = reads + 2 * (after[n] - base);
    delayed[n] = readInterpolation({loadPair(p), loadPair(p + 2), loadPair(p + 4), loadPair(p + 6)},
                                   phase[n]);
  }
}

}  // namespace quelta
