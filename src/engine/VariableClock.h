#pragma once
// The variable clock: the period of a sample from the nominal clock and the
// sweep, the rate formed from a period, and the phase step with the ticks it
// writes into the delay memory, one sample at a time or a scheduled stretch
// four samples at a time.

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "DelayMemory.h"

namespace quelta {

// Period limits of the delay clock in samples per tick. Every steady state
// and every legitimate transient lies well inside; the limits only keep a
// torn or degenerate period from stalling the audio thread (at most 4097
// ticks in one sample) or freezing the clock.
constexpr float kMinClockPeriod = 1.0f / 4096.0f;
constexpr float kMaxClockPeriod = 4096.0f;

// A sweep term whose magnitude stays below this cannot move the rounded clock
// period: vcoBase is at least 0.5, where half an ulp is 2^-26 (1.49e-8).
constexpr float kNegligibleSweep = 1e-8f;

inline float limitClockPeriod(float period) {
  if (!(period >= kMinClockPeriod)) return kMinClockPeriod;
  return period > kMaxClockPeriod ? kMaxClockPeriod : period;
}

inline float sweepShape(bool sine, float phase) {
  if (sine) return -std::sin(phase);
  return phase <= 0.0f ? 1.0f : -1.0f;
}

// The clock period of one sample, limited. |lfo + envMod| <= 0.5 +
// max(0.5, env^0.3) <= 1.5 + env, so where |depth| (1.5 + env) stays under
// kNegligibleSweep the sweep cannot move the rounded period: it is the
// nominal vco * factor. With envWeight 0 (envSweep false) the envelope term
// is a zero whose sign cannot reach the period. nominal comes limited
// already. The terms are consumed by the sample that forms them alone.
inline bool sweepReaches(float depth, float env) {
  return std::fabs(depth) * (1.5f + env) >= kNegligibleSweep;
}
// scaledVco: vco * factor, which the block holds.
// envelopeOnly: the envelope sweep alone at its full weight (periodic 0,
// envelope 1, the waveform's middle setting). The periodic term is then a
// zero and the weight's product the value itself, so the sum is envMod, or a
// zero whose sign the period cannot see (scaledVco > 0): two steps fewer
// stand between the envelope and the period, which the envelope sweep with
// feedback waits for sample after sample.
// Without the envelope sweep its term is -0 rather than +0: it then adds
// nothing, and the zero's sign, all a +0 could change, cannot reach the
// period either.
// periodicTerm: where given, periodic * sweepShape(sine, phase) formed ahead.
inline bool envelopeOnly(float periodic, float envelope) {
  return periodic == 0.0f && envelope == 1.0f;
}
inline float samplePeriod(float depth, float phase, float env, bool sine, bool envSweep,
                          float periodic, float envelope, float scaledVco, float factor,
                          float nominal, bool envelopeOnly = false,
                          const float* periodicTerm = nullptr) {
  if (!sweepReaches(depth, env)) return nominal;
  const auto envTerm = [env] { return std::pow(env, 0.3f) - 0.5f; };
  float sweep;
  if (envelopeOnly) {
    sweep = envTerm();
  } else {
    const float lfo = periodicTerm ? *periodicTerm : periodic * sweepShape(sine, phase);
    sweep = lfo + (envSweep ? envTerm() * envelope : -0.0f);
  }
  // The factor is 1 or 2: ((sum depth + vco) factor) rounds as sum (depth
  // factor) + vco factor does, since scaling by it moves the exponent alone
  // (a product too small for that lies far below half an ulp of vco >= 0.5),
  // and the last product leaves the path from the envelope to the period.
  return limitClockPeriod(sweep * (depth * factor) + scaledVco);
}

// A clock rate that is a power of two (the rates lie within 2^-12 .. 2^12):
// dividing by it is the exact multiplication by its reciprocal.
inline bool isPowerOfTwoRate(float rate) {
  return (floatBits(rate) & 0x7fffffu) == 0 && rate >= 1.0f / 65536.0f && rate <= 65536.0f;
}
inline float exactInverse(float powerOfTwo) {
  const uint32_t bits = (254u << 23) - floatBits(powerOfTwo);
  float inverse;
  std::memcpy(&inverse, &bits, sizeof inverse);
  return inverse;
}

// The ticks of one sample whose phase has reached 1: a tick each, at
// t = u / rate for u = 1 - t0, 2 - t0, ... of the write interpolation (a
// multiplication by the exact reciprocal for a power-of-two rate). Returns
// the phase left. The tap is the delay memory's or one that only records
// the ticks' times.
template <class Tap>
inline float tickWrites(const Tap& tap, const PairCubic& write, float phase, float t0, float rate,
                        bool powerOfTwo, float inverse) {
  float u = 1.0f - t0;
  do {
    phase = phase - 1.0f;
    tap.tick(write, powerOfTwo ? u * inverse : u / rate);
    u = u + 1.0f;
  } while (phase >= 1.0f);
  return phase;
}

// The start fraction of a sample while the clock keeps its period, one
// value or four: 1 - (1 - at) * rate / rate with the same roundings, the
// negations being exact.
template <class V>
inline V startAtOwnRate(V at, V rate) {
  return (at - 1.0f) * rate / rate + 1.0f;
}

// The times of a sample's ticks from u = 1 - its start fraction: u / rate
// and (u + 1) / rate, the products with the inverse at a power of two.
struct TickTimes {
  float rate, inverse;
  bool exact;
  template <class V>
  V at(V u) const {
    if constexpr (std::is_same_v<V, float>) return exact ? u * inverse : u / rate;
    else return exact ? u * splat(inverse) : u / splat(rate);
  }
};

// The clock's running state: the rate, the period it was formed from, the
// phase, and for a power-of-two rate its exact reciprocal.
struct ClockState {
  float rate = 1.0f;
  float period = 1.0f;
  float phase = 0.0f;
  bool powerOfTwo = true;
  float inverse = 1.0f;

  // A new period's rate.
  void setPeriod(float p) {
    period = p;
    rate = 1.0f / p;
    powerOfTwo = isPowerOfTwoRate(rate);
    if (powerOfTwo) inverse = exactInverse(rate);
  }
  // The steady state at the nominal clock: the period is the one the rate
  // was formed from, the rate exactly 1 and the phase a zero, which it stays.
  bool steadyAt(float p) const { return p == period && rate == 1.0f && phase == 0.0f; }

  // The phase at the start of the sample as a fraction of the new rate's
  // tick: t0 = 1 - (1 - phase) * rate / previous rate.
  float startFraction(float p) {
    const float prevRate = rate;
    if (p == period) return powerOfTwo ? 1.0f - (1.0f - phase) : 1.0f - (1.0f - phase) * rate / prevRate;
    setPeriod(p);
    return 1.0f - (1.0f - phase) * rate / prevRate;
  }

  // One sample of the clock at period p: the phase advances by the rate and
  // every tick it passes writes the interpolation of the inputs x into the
  // delay memory (in the steady state one write at t = 1).
  template <class Tap>
  [[gnu::always_inline]] void step(float p, const Tap& tap, const History& x) {
    if (steadyAt(p)) {
      tap.tick(PairCubic(x), 1.0f);
      return;
    }
    const float t0 = startFraction(p);
    phase = rate + t0;
    if (phase >= 1.0f) phase = tickWrites(tap, PairCubic(x), phase, t0, rate, powerOfTwo, inverse);
  }
};

// Whether a value written may be a negative zero, the one value the fade
// can change, watched by the least 16-bit half of each lane's bits on the
// vector lanes: the high half of -0, 0x8000, is the least a half can hold,
// and only a negative subnormal far below the levels the engine keeps shares
// it, which then takes the fade without need. One instruction a run of four.
struct NegativeZeroWatch {
#if QUELTA_SSE_LANES
  __m128i least = _mm_set1_epi16(0x7fff);
  void see(F4 v) { least = _mm_min_epi16(least, _mm_castps_si128(v)); }
  bool seen() const {
    const __m128i lowest = _mm_cmpeq_epi16(least, _mm_set1_epi16(INT16_MIN));
    return (_mm_movemask_epi8(lowest) & 0xcccc) != 0;  // the high halves
  }
#else
  I4 zeros{};
  void see(F4 v) { zeros = zeros | negativeZeros(v); }
  bool seen() const { return anyLane(zeros); }
#endif
};

// Lane 1 of a run on its own, where the lanes allow without a copy of the
// run, which is stored on after it.
inline float laneOne(F4 v) {
#if QUELTA_SSE_LANES
  return _mm_cvtss_f32(_mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), 0x55)));
#else
  return v[1];
#endif
}

// The writes of a scheduled stretch before the fade: wL and wR hold the
// write-interpolation inputs, the three before the stretch first; sample n's
// ticks write the interpolation over w[n] .. w[n + 3] at the times first[n]
// and second[n] into out from place before[n] - before[0] on, an index from
// out's start. A sample with fewer ticks writes where the next sample's go,
// so the samples are written in turn, and the two places past the last tick
// too. Returns whether a value written may be a negative zero, the one value
// the fade can change.
// Where Timed, first and second hold the times; else first holds the start
// fractions and the times are formed here (Exact: at a power-of-two rate).
// Where Sparse (two ticks in a few samples only, or none in a few), four
// samples of one tick each write their values side by side, without the
// second times.
template <bool TwoTicks, bool Timed, bool Sparse, bool Exact, class Schedule>
bool writeScheduledRun(const Schedule& schedule, const ClockState& clk, int at,
                       int count, const float* wL, const float* wR, float* outL, float* outR) {
  const int* before = schedule.ticks + at;
  const float* first = schedule.first + at;
  const float* second = schedule.second + at;
  const TickTimes times{clk.rate, clk.inverse, Exact};
  // The runs form the times from x = start fraction - 1, the negation of
  // u = 1 - it, with no 1 to keep in a register: u / rate = x / -rate and
  // (u + 1) / rate = (x - 1) / -rate, every negation exact.
  const TickTimes negated{-clk.rate, -clk.inverse, Exact};
  // Places in out count from the stretch's first tick, never below it.
  const unsigned base = static_cast<unsigned>(before[0]);
  const auto place = [before, base](int k) { return static_cast<unsigned>(before[k]) - base; };
  NegativeZeroWatch zeros;
  const auto written = [&zeros](F4 v) {
    zeros.see(v);
    return v;
  };
  int n = 0;
  // Two runs a round: the loop's own steps once for eight samples.
#pragma GCC unroll 2
  for (; n + 4 <= count; n += 4) {
    F4 s1{}, s2{}, x{};
    if constexpr (Timed) {
      s1 = loadRun(first + n);
    } else {
      x = loadRun(first + n) - splat(1.0f);
      s1 = negated.at(x);
    }
    const unsigned at0 = place(n);
    if (Sparse && before[n + 4] - before[n] == 4) {
      const auto oneTickEach = [&](const float* w, float* out) {
        const RunCubic cubic(loadRun(w + n), loadRun(w + n + 1), loadRun(w + n + 2),
                             loadRun(w + n + 3));
        storeRun(out + at0, written(cubic.atEach(s1)));
      };
      oneTickEach(wL, outL);
      oneTickEach(wR, outR);
      continue;
    }
    if constexpr (Timed) {
      s2 = loadRun(second + n);
    } else if constexpr (TwoTicks) {
      s2 = negated.at(x - splat(1.0f));
    }
    const unsigned at1 = place(n + 1), at2 = place(n + 2), at3 = place(n + 3);
    const auto channel = [&](const float* w, float* out) {
      const RunCubic cubic(loadRun(w + n), loadRun(w + n + 1), loadRun(w + n + 2),
                           loadRun(w + n + 3));
      const F4 v1 = cubic.atEach(s1);
      if constexpr (TwoTicks) {
        const F4 v2 = cubic.atEach(s2);
        const F4 low = written(shuffle<0, 4, 1, 5>(v1, v2));
        const F4 high = written(shuffle<2, 6, 3, 7>(v1, v2));
        storeLowPair(out + at0, low);
        storeHighPair(out + at1, low);
        storeLowPair(out + at2, high);
        storeHighPair(out + at3, high);
      } else {
        // A sample's tick is the one after the last sample's, or the same:
        // the lane stored above a value lands where the next sample's goes.
        written(v1);
        storeLowPair(out + at0, v1);
        out[at1] = laneOne(v1);
        storeHighPair(out + at2, v1);
        out[at3] = v1[3];
      }
    };
    channel(wL, outL);
    channel(wR, outR);
  }
  for (; n < count; ++n) {
    const float u = 1.0f - first[n];
    const float s1 = Timed ? first[n] : times.at(u);
    const float s2 = Timed ? second[n] : TwoTicks ? times.at(u + 1.0f) : 0.0f;
    const auto channel = [&](const float* w, float* out) {
      const Cubic<float> cubic(w[n], w[n + 1], w[n + 2], w[n + 3]);
      const float v1 = cubic.at(s1), v2 = TwoTicks ? cubic.at(s2) : 0.0f;
      written(pair(v1, v2));
      out[place(n)] = v1;
      if (TwoTicks) out[place(n) + 1] = v2;
    };
    channel(wL, outL);
    channel(wR, outR);
  }
  return zeros.seen();
}

// The writes of a schedule's kind (its writeKind, 8 on once its period is
// found and the times formed): one tick at most, two, two in a few samples
// only or one in all but a few, at a rate that is not a power of two or
// (4 on) is.
template <class Schedule, int Kind>
bool writeScheduledKind(const Schedule& schedule, const ClockState& clk, int at, int count,
                        const float* wL, const float* wR, float* outL, float* outR) {
  // 0: one tick at most, 1: two, 2: two in a few samples only, 3: one in
  // all but a few.
  constexpr int form = Kind % 4;
  constexpr bool timed = Kind >= 8;
  return writeScheduledRun<form == 1 || form == 2, timed, form >= 2, !timed && Kind % 8 >= 4,
                           Schedule>(schedule, clk, at, count, wL, wR, outL, outR);
}
template <class Schedule, int... Kinds>
constexpr auto scheduledWrites(std::integer_sequence<int, Kinds...>) {
  using Write = bool (*)(const Schedule&, const ClockState&, int, int, const float*,
                         const float*, float*, float*);
  return std::array<Write, sizeof...(Kinds)>{writeScheduledKind<Schedule, Kinds>...};
}

// The writes of a stretch of count samples of a tick schedule (TickSchedule.h)
// from sample at into out, for the clock the schedule was formed from.
template <class Schedule>
bool writeScheduledRun(const Schedule& schedule, const ClockState& clk, int at,
                       int count, const float* wL, const float* wR, float* outL, float* outR) {
  static constexpr auto kWrites = scheduledWrites<Schedule>(std::make_integer_sequence<int, 16>{});
  return kWrites[(schedule.period > 0 ? 8 : 0) + schedule.writeKind](schedule, clk, at, count,
                                                                     wL, wR, outL, outR);
}

}  // namespace quelta
