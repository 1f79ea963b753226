#pragma once
// The tick schedule of a steady clock at any ratio up to two ticks per
// sample: the times of the ticks from the clock's own steps, and the reads
// and writes of a stretch four ticks or samples at a time per channel.

#include <cstdint>

#include "VariableClock.h"

namespace quelta {

// A tap that only records the ticks: the time of each and the sample it
// belongs to.
struct TickRecorder {
  float* times;
  int* samples;
  int sample;
  int& count;
  void tick(const PairCubic&, float t) const {
    times[count] = t;
    samples[count] = sample;
    ++count;
  }
};

// For each tick its time and sample; for each sample the ticks made up to
// its end and the phase it ends at.
template <int Samples>
struct TickSchedule {
  static constexpr int kMaxTicks = 2 * Samples;
  float times[kMaxTicks + 3];
  int sample[kMaxTicks + 3];
  int ticksBy[Samples];
  float phaseAfter[Samples];

  // The schedule of up to count samples of a clock whose period stands at
  // its own; returns the samples kept, whose ticks stay within tickLimit.
  // The steps change nothing but the phase: once it is back at its start
  // bits, the samples before repeat, and whole periods are copied onto their
  // end until the stretch is full.
  int form(const ClockState& clock, int count, int tickLimit) {
    ClockState clk = clock;
    const uint32_t startPhase = floatBits(clk.phase);
    const History none{};
    int made = 0, n = 0, period = 0;
    while (n < count && period == 0) {
      clk.step(clk.period, TickRecorder{times, sample, n, made}, none);
      if (made > tickLimit) return n;
      ticksBy[n] = made;
      phaseAfter[n] = clk.phase;
      if (floatBits(clk.phase) == startPhase) period = n + 1;
      ++n;
    }
    if (period == 0) return n;
    for (int length = n, lengthTicks = made; length < count;) {
      const int more = count - length < length ? count - length : length;
      for (int i = 0; i < more; ++i) {
        ticksBy[length + i] = ticksBy[i] + lengthTicks;
        phaseAfter[length + i] = phaseAfter[i];
      }
      const int moreTicks = ticksBy[more - 1];
      for (int i = 0; i < moreTicks; ++i) {
        times[lengthTicks + i] = times[i];
        sample[lengthTicks + i] = sample[i] + length;
      }
      length += more;
      lengthTicks += moreTicks;
    }
    n = count;
    while (n > 0 && ticksBy[n - 1] > tickLimit) --n;
    return n;
  }
};

// The interpolation inputs v[at[n]] .. v[at[n] + 3] of four ticks or
// samples n, turned so that lane n holds those of n.
struct TurnedInputs {
  F4 p0, p1, p2, p3;
  TurnedInputs(const float* v, const int* at) {
    const F4 a = loadRun(v + at[0]), b = loadRun(v + at[1]);
    const F4 c = loadRun(v + at[2]), d = loadRun(v + at[3]);
    const F4 ab0 = shuffle<0, 4, 1, 5>(a, b), ab1 = shuffle<2, 6, 3, 7>(a, b);
    const F4 cd0 = shuffle<0, 4, 1, 5>(c, d), cd1 = shuffle<2, 6, 3, 7>(c, d);
    p0 = shuffle<0, 1, 4, 5>(ab0, cd0);
    p1 = shuffle<2, 3, 6, 7>(ab0, cd0);
    p2 = shuffle<0, 1, 4, 5>(ab1, cd1);
    p3 = shuffle<2, 3, 6, 7>(ab1, cd1);
  }
  RunCubic cubic() const { return RunCubic(p0, p1, p2, p3); }
};

// The writes of a scheduled stretch for one channel: tick i writes at the
// time times[i] of the interpolation over w[sample[i]] .. w[sample[i] + 3],
// mixed with the value at the read position as the fade prescribes.
inline void writeScheduledRun(const float* w, const int* sample, const float* times, int ticks,
                              const float* readAt, float* writeAt, float keep, float fade) {
  const F4 keep4 = splat(keep), fade4 = splat(fade);
  int i = 0;
  for (; i + 4 <= ticks; i += 4) {
    const RunCubic cubic = TurnedInputs(w, sample + i).cubic();
    storeRun(writeAt + i, keep4 * loadRun(readAt + i) + fade4 * cubic.atEach(loadRun(times + i)));
  }
  for (; i < ticks; ++i) {
    const float* p = w + sample[i];
    writeAt[i] = keep * readAt[i] + fade * Cubic<float>(p[0], p[1], p[2], p[3]).at(times[i]);
  }
}

// A scheduled stretch's read interpolations, which depend on the memory
// alone: each sample's at the phase it ends at over the four newest read
// values, as readInterpolation forms them. readsL and readsR hold the read
// values from the four before the stretch on; delayed gets the pairs.
inline void readScheduledRun(const float* readsL, const float* readsR, const int* ticksBy,
                             const float* phaseAfter, int count, F4* delayed) {
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    const TurnedInputs l(readsL, ticksBy + n), r(readsR, ticksBy + n);
    const F4 phase = loadRun(phaseAfter + n);
    const I4 exact = (phase == splat(0.0f)) & ~(negativeZeros(l.p1) | negativeZeros(r.p1));
    const F4 dl = select(exact, l.p1, l.cubic().atEach(phase));
    const F4 dr = select(exact, r.p1, r.cubic().atEach(phase));
    const F4 low = shuffle<0, 4, 1, 5>(dl, dr), high = shuffle<2, 6, 3, 7>(dl, dr);
    const F4 none{};
    delayed[n] = shuffle<0, 1, 4, 5>(low, none);
    delayed[n + 1] = shuffle<2, 3, 4, 5>(low, none);
    delayed[n + 2] = shuffle<0, 1, 4, 5>(high, none);
    delayed[n + 3] = shuffle<2, 3, 4, 5>(high, none);
  }
  for (; n < count; ++n) {
    const float* l = readsL + ticksBy[n];
    const float* r = readsR + ticksBy[n];
    delayed[n] = readInterpolation(
        {pair(l[0], r[0]), pair(l[1], r[1]), pair(l[2], r[2]), pair(l[3], r[3])}, phaseAfter[n]);
  }
}

}  // namespace quelta
