#pragma once
// The small pieces of arithmetic every sample path is built from: the
// anti-aliasing filter pair, the level limiter with its envelope follower and
// peak meter, the feedback high cut and the 4-point interpolation. Inline, so
// that the compiler keeps them in the loops.

#include <cstddef>

#include "Lanes.h"

namespace quelta {

struct FilterCoefs {
  float a1, a2, b0, b1, b2;
};
struct FilterCoefs4 {
  F4 a1, a2, b0, b1, b2;
  FilterCoefs4() = default;
  explicit FilterCoefs4(const FilterCoefs& c)
      : a1(splat(c.a1)), a2(splat(c.a2)), b0(splat(c.b0)), b1(splat(c.b1)), b2(splat(c.b2)) {}
};

// One filter section: y = b0 u + b1 x1 + b2 x2 - a1 y1 - a2 y2.
inline F4 sectionOutput(const FilterCoefs4& c, F4 u, F4 x1, F4 x2, F4 y1, F4 y2) {
  return c.b0 * u + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
}

// A four-value history (x1, x2, y1, y2 of a section, or the four newest
// interpolation inputs, oldest first) as it is kept in the state.
struct History {
  F4 h0, h1, h2, h3;
  static History from(const LanePair (&p)[4]) {
    return {load(p[0]), load(p[1]), load(p[2]), load(p[3])};
  }
  void to(LanePair (&p)[4]) const {
    store(p[0], h0);
    store(p[1], h1);
    store(p[2], h2);
    store(p[3], h3);
  }
  // The newest value in, the oldest out.
  void push(F4 v) {
    h0 = h1;
    h1 = h2;
    h2 = h3;
    h3 = v;
  }
};

// The anti-aliasing cascade with both sections in one vector: lanes 0 and 1
// run the first section on a sample while lanes 2 and 3 run the second on
// the sample before, fed by the first section's output of that sample. A
// section keeps its flushed output; the second keeps the first's flushed
// output as its last input.
inline F4 joinLow(F4 a, F4 b) { return shuffle<0, 1, 4, 5>(a, b); }
inline F4 blendLow(F4 a, F4 b) { return shuffle<0, 1, 6, 7>(a, b); }
inline F4 highPair(F4 a) { return shuffle<2, 3, 2, 3>(a, a); }

struct Cascade {
  F4 x1, x2, y1, y2;  // first section in lanes 0 and 1, second in 2 and 3
  F4 first;           // the first section's output of the last sample
  Cascade(const History& s1, const History& s2)
      : x1(joinLow(s1.h0, s2.h0)),
        x2(joinLow(s1.h1, s2.h1)),
        y1(joinLow(s1.h2, s2.h2)),
        y2(joinLow(s1.h3, s2.h3)),
        first{} {}
  void unpack(History& s1, History& s2) const {
    s1 = {x1, x2, y1, y2};
    s2 = {highPair(x1), highPair(x2), highPair(y1), highPair(y2)};
  }
  F4 output(const FilterCoefs4& c, F4 u) const { return sectionOutput(c, u, x1, x2, y1, y2); }
  // Sample x through the first section, the sample before through the
  // second; returns the second section's output.
  F4 step(const FilterCoefs4& c, F4 x) {
    const F4 stored = joinLow(x, y1);
    const F4 y = output(c, joinLow(x, first));
    x2 = x1;
    x1 = stored;
    y2 = y1;
    y1 = flush(y);
    first = y;
    return highPair(y);
  }
  // The first sample of a run: the second section has had its sample.
  void start(const FilterCoefs4& c, F4 x) {
    const F4 stored = joinLow(x, y1);
    const F4 y = output(c, x);
    x2 = blendLow(x1, x2);
    x1 = blendLow(stored, x1);
    y2 = blendLow(y1, y2);
    y1 = blendLow(flush(y), y1);
    first = y;
  }
  // The end of a run: the second section takes the last sample alone.
  F4 finish(const FilterCoefs4& c) {
    const F4 stored = joinLow(first, y1);
    const F4 y = output(c, joinLow(first, first));
    x2 = blendLow(x2, x1);
    x1 = blendLow(x1, stored);
    y2 = blendLow(y2, y1);
    y1 = blendLow(y1, flush(y));
    return highPair(y);
  }
};

// Pairs a and b of one channel pair each side by side: a in lanes 0 and 1,
// b in lanes 2 and 3.
inline F4 twoFrames(F4 a, F4 b) { return joinLow(a, b); }

// The four values a two-frame vector holds into the memory of each channel:
// frame j's pair at index at, frame j + 1's at index at + 1.
inline void storeTwoFrames(float* left, float* right, int at, F4 v) {
  storeLowPair(left + at, shuffle<0, 2, 0, 2>(v, v));
  storeLowPair(right + at, shuffle<1, 3, 1, 3>(v, v));
}

// The guarded inputs of four frames from a run of each channel: frame n's
// pair in the low lanes of in[n], whose high lanes hold another frame's
// (guarded) pair, which the filter and the outputs leave alone.
inline void guardedPairs(const float* inL, const float* inR, F4 (&in)[4]) {
  const F4 l = guardRun(loadRun(inL)), r = guardRun(loadRun(inR));
  in[0] = shuffle<0, 4, 1, 5>(l, r);
  in[2] = shuffle<2, 6, 3, 7>(l, r);
  in[1] = highPair(in[0]);
  in[3] = highPair(in[2]);
}

// The runs of each channel from the channel pairs of four frames.
inline void channelRuns(F4 p0, F4 p1, F4 p2, F4 p3, F4& left, F4& right) {
  const F4 low = shuffle<0, 4, 1, 5>(p0, p1), high = shuffle<0, 4, 1, 5>(p2, p3);
  left = shuffle<0, 1, 4, 5>(low, high);
  right = shuffle<2, 3, 6, 7>(low, high);
}

// The output mix of four frames from their smoothed gains (input, output,
// mix, depth): the dry and the signed wet gain and the depth, lane n for
// the frame of g[n]; of() mixes a channel's gained inputs and delay outputs.
struct MixRun {
  F4 dry, wet, depth;
  MixRun(F4 g0, F4 g1, F4 g2, F4 g3, F4 dlySign) {
    const F4 low = shuffle<1, 5, 2, 6>(g0, g1);   // out0 out1 mix0 mix1
    const F4 high = shuffle<1, 5, 2, 6>(g2, g3);  // out2 out3 mix2 mix3
    const F4 out = shuffle<0, 1, 4, 5>(low, high), mix = shuffle<2, 3, 6, 7>(low, high);
    depth = shuffle<0, 1, 4, 5>(shuffle<3, 7, 3, 7>(g0, g1), shuffle<3, 7, 3, 7>(g2, g3));
    const F4 w = flush(mix * out);
    dry = out - w;
    wet = w * dlySign;
  }
  F4 of(F4 gained, F4 delayed) const { return dry * gained + wet * delayed; }
};

// The sum of the level ring's first window entries, in index order from 0.
// The entries are magnitudes, never -0, so 0 + ring[0] is ring[0] itself.
template <int Window>
inline F4 ringSum(const LanePair* ring) {
  F4 sum = load(ring[0]);
  for (int k = 1; k < Window; ++k) sum = sum + load(ring[k]);
  return sum;
}
inline F4 ringSum(const LanePair* ring, int window) {
  if (window == 4) return ringSum<4>(ring);  // 25001 .. 50000 Hz
  if (window == 2) return ringSum<2>(ring);
  return window == 8 ? ringSum<8>(ring) : ringSum<16>(ring);
}

// The level ring stands twice in a run, amps[s] and amps[window + s] for slot
// s, so that a stretch may start at any slot; the newest entries of the run,
// newest[levelPos] .. newest[window + levelPos - 1], go back into their
// slots. The window is a power of two; each size has its own fixed copies.
template <int Window>
inline void ringToRun(const LanePair* ring, F4* amps) {
  for (int s = 0; s < Window; ++s) amps[s] = amps[Window + s] = load(ring[s]);
}
template <int Window>
inline void runToRing(const F4* newest, int levelPos, LanePair* ring) {
  for (int s = 0; s < Window; ++s) store(ring[s], newest[s < levelPos ? Window + s : s]);
}
[[gnu::always_inline]] inline void ringToRun(const LanePair* ring, int window, F4* amps) {
  if (window == 4) return ringToRun<4>(ring, amps);  // 25001 .. 50000 Hz
  if (window == 2) return ringToRun<2>(ring, amps);
  return window == 8 ? ringToRun<8>(ring, amps) : ringToRun<16>(ring, amps);
}
[[gnu::always_inline]] inline void runToRing(const F4* newest, int levelPos, int window,
                                             LanePair* ring) {
  if (window == 4) return runToRing<4>(newest, levelPos, ring);
  if (window == 2) return runToRing<2>(newest, levelPos, ring);
  return window == 8 ? runToRing<8>(newest, levelPos, ring) : runToRing<16>(newest, levelPos, ring);
}

// The level limiter's gain from the window sum: 1 - avg / 4 up to a mean
// level of 2, 1 / avg above it.
// The window's inverse is a power of two, and so is a quarter of it: sum
// times that quarter is avg / 4 itself (where it falls below the normal
// range, 1 - it is 1 either way), and avg > 2 where it exceeds 0.5. One
// product then stands between the sum and the gain, which the envelope sweep
// with feedback waits for sample after sample.
// quarterInverse: windowInverse / 4, which the block holds.
inline F4 limiterGain(F4 sum, F4 windowInverse, F4 quarterInverse) {
  const F4 quarterAvg = sum * quarterInverse;
  F4 gain = kOne4 - quarterAvg;
  const I4 loud = quarterAvg > kHalf4;
  if (eitherChannel(loud)) gain = select(loud, kOne4 / (sum * windowInverse), gain);
  return gain;
}

// The envelope follower on the limited level of both channels, and the peak
// meter on their raw level. Returns the envelope before its flush.
inline float followLevel(F4 gain, F4 amp, float envCoef, float envCoefInv, float& envState,
                         float& peak) {
  const F4 limited = gain * amp;
  const float envIn = 0.5f * (limited[0] + limited[1]);
  const float peakNow = amp[0] + amp[1];
  if (peakNow > peak) peak = peakNow;
  const float env = envState * envCoef + envCoefInv * envIn;
  envState = flush(env);
  return env;
}

// The feedback into the next sample: the high cut's output times the
// smoothed amount and the sign. The sign is exactly 1 or -1, so that the
// product with amount * sign rounds as (hiCut * amount) * sign does, with one
// product after the high cut instead of two.
inline F4 feedbackOf(F4 hiCut, float amount, float sign) { return hiCut * (amount * sign); }

// The feedback path's high cut on the delay output d, flushed; without the
// high cut the flushed output itself.
inline F4 highCut(bool on, F4 d, F4 state, F4 coef, F4 coefInverse) {
  return flush(on ? d * coefInverse + state * coef : d);
}

// Catmull-Rom 4-point interpolation between p1 (s = 0) and p2 (s = 1), for a
// channel pair, for four successive samples of one channel (lane n for the
// sample n of the run) or for a single value: the same operations in the same
// order, so every lane rounds alike. A pair's constants fill the channel
// lanes only (see channels()); a run's fill every lane.
enum class CubicLanes { one, pair, run };
template <class V, CubicLanes L = CubicLanes::one>
struct Cubic {
  static constexpr V k(float c) {
    if constexpr (L == CubicLanes::one) return c;
    else if constexpr (L == CubicLanes::pair) return channels(c);
    else return splat(c);
  }
  V twoP1, c1, c2, c3;
  Cubic(V p0, V p1, V p2, V p3)
      : twoP1(k(2.0f) * p1),
        c1(p2 - p0),
        c2(k(2.0f) * p0 - k(5.0f) * p1 + k(4.0f) * p2 - p3),
        c3(p3 - k(3.0f) * p2 + k(3.0f) * p1 - p0) {}
  explicit Cubic(const History& h) : Cubic(h.h0, h.h1, h.h2, h.h3) {}
  // At s = 1 every power of s is 1 and each product is exact.
  V atOne() const { return k(0.5f) * (((twoP1 + c1) + c2) + c3); }
  V at(float s) const {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return k(0.5f) * (((twoP1 + c1 * s) + c2 * s2) + c3 * s3);
  }
  // A run's lanes each at a time of their own, with the same operations.
  V atEach(V s) const {
    const V s2 = s * s;
    const V s3 = s2 * s;
    return k(0.5f) * (((twoP1 + c1 * s) + c2 * s2) + c3 * s3);
  }
};
using PairCubic = Cubic<F4, CubicLanes::pair>;
using RunCubic = Cubic<F4, CubicLanes::run>;

// Whether the interpolation at s = +0 is p1 itself: 0.5 (2 p1 + c1 0 +
// c2 0 + c3 0) rounds back to p1 unless p1 is -0, which the zero terms may
// turn into +0 (for +0 every sum of zeros stays +0).
inline bool atZeroIsP1(F4 p1) { return !eitherChannel(negativeZeros(p1)); }

// The read interpolation at the clock phase a.
inline F4 readInterpolation(const History& y, float a) {
  if (a == 0.0f && atZeroIsP1(y.h1)) return y.h1;
  return PairCubic(y).at(a);
}

// A scheduled stretch's read interpolations, which depend on the memory
// alone: each sample's at the phase it ends at over the four newest read
// values. reads holds the read values side by side from the four before the
// stretch on; sample n ends after[n] ticks in (the four before counted in
// the schedule's tick numbers), at phase[n]. Samples n and n + 1, both
// channels, in one run. Where the phase is 0 the interpolation of the
// memory's values, finite as the limiter keeps them, is the second newest
// value itself but for a negative zero, for which readInterpolation forms
// it too.
inline F4 readScheduledPair(const float* reads, const int* after, const float* phase) {
  const float* p = reads + 2 * static_cast<std::ptrdiff_t>(after[0]);
  const float* q = reads + 2 * static_cast<std::ptrdiff_t>(after[1]);
  const RunCubic cubic(loadPairs(p, q), loadPairs(p + 2, q + 2), loadPairs(p + 4, q + 4),
                       loadPairs(p + 6, q + 6));
  const F4 at = loadPair(phase);
  return cubic.atEach(shuffle<0, 0, 1, 1>(at, at));
}
inline F4 readScheduledOne(const float* reads, int after, float phase) {
  const float* p = reads + 2 * static_cast<std::ptrdiff_t>(after);
  return readInterpolation({loadPair(p), loadPair(p + 2), loadPair(p + 4), loadPair(p + 6)}, phase);
}

// The writes into the delay memory of both channels at the fade's end: each
// value with the value at the read position as the fade prescribes, keep
// times that (0 with its sign) plus the value itself.
inline void fadeScheduledRun(const float* valuesL, const float* valuesR, int ticks,
                             const float* readL, const float* readR, float* writeL, float* writeR,
                             float keep) {
  const F4 keep4 = splat(keep);
  const auto fadeRun = [&](int at) {
    storeRun(writeL + at, keep4 * loadRun(readL + at) + loadRun(valuesL + at));
    storeRun(writeR + at, keep4 * loadRun(readR + at) + loadRun(valuesR + at));
  };
  for (int i = runsOfFour(ticks, fadeRun); i < ticks; ++i) {
    writeL[i] = keep * readL[i] + valuesL[i];
    writeR[i] = keep * readR[i] + valuesR[i];
  }
}

}  // namespace quelta
