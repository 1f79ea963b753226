#pragma once
// The two channels travel together in the lanes of one four-lane vector,
// left in lane 0 and right in lane 1 (lanes 2 and 3 are spare and stay 0, or
// hold a second value pair where a loop says so). Lane-wise single-precision
// operations round exactly as the scalar ones do, so the vector form and the
// plain scalar form (QUELTA_SCALAR_LANES, for processors without the vector
// built-ins) give the same results bit for bit.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if !QUELTA_SCALAR_LANES && defined(__SSE2__)
#include <emmintrin.h>
#define QUELTA_SSE_LANES 1
#else
#define QUELTA_SSE_LANES 0
#endif

namespace quelta {

// The truncating conversion: the whole part of v toward zero where it fits
// an int, else (NaN too) INT32_MIN, the processor's own out-of-range answer,
// which callers take as their cue for the rare cases.
inline int truncateOrMin(float v) {
#if QUELTA_SSE_LANES
  return _mm_cvttss_si32(_mm_set_ss(v));
#else
  return v >= -2147483648.0f && v < 2147483648.0f ? static_cast<int>(v) : INT32_MIN;
#endif
}

// One value of each channel as stored in the engine's state: left, right and
// the two spare lanes.
struct alignas(16) LanePair {
  float v[4] = {};
};

#if QUELTA_SCALAR_LANES

struct I4 {
  int32_t v[4];
  int32_t operator[](int i) const { return v[i]; }
  int32_t& operator[](int i) { return v[i]; }
};
struct F4 {
  float v[4];
  float operator[](int i) const { return v[i]; }
  float& operator[](int i) { return v[i]; }
};

#define QUELTA_LANEWISE(T, op)                                 \
  inline T operator op(T a, T b) {                             \
    T r;                                                       \
    for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] op b.v[i];     \
    return r;                                                  \
  }
QUELTA_LANEWISE(F4, +) QUELTA_LANEWISE(F4, -) QUELTA_LANEWISE(F4, *) QUELTA_LANEWISE(F4, /)
QUELTA_LANEWISE(I4, &) QUELTA_LANEWISE(I4, |) QUELTA_LANEWISE(I4, ^)
#undef QUELTA_LANEWISE
#define QUELTA_COMPARISON(op)                                       \
  inline I4 operator op(F4 a, F4 b) {                               \
    I4 r;                                                           \
    for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] op b.v[i] ? -1 : 0; \
    return r;                                                       \
  }
QUELTA_COMPARISON(<) QUELTA_COMPARISON(<=) QUELTA_COMPARISON(>) QUELTA_COMPARISON(>=)
QUELTA_COMPARISON(==) QUELTA_COMPARISON(!=)
#undef QUELTA_COMPARISON
inline I4 operator==(I4 a, I4 b) {
  I4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] == b.v[i] ? -1 : 0;
  return r;
}
constexpr F4 splat(float v) { return F4{{v, v, v, v}}; }
inline F4 operator-(F4 a) { return F4{{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }
inline F4 operator*(float s, F4 a) { return splat(s) * a; }
inline F4 operator*(F4 a, float s) { return a * splat(s); }
inline F4 operator+(F4 a, float s) { return a + splat(s); }
inline F4 operator-(F4 a, float s) { return a - splat(s); }
inline I4 operator&(I4 a, int32_t s) { return a & I4{{s, s, s, s}}; }
inline I4& operator|=(I4& a, I4 b) { return a = a | b; }

inline I4 bitsOf(F4 v) {
  I4 r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}
inline F4 fromBits(I4 v) {
  F4 r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}
template <int A, int B, int C, int D>
inline F4 shuffle(F4 x, F4 y) {
  const auto lane = [&](int i) { return i < 4 ? x.v[i] : y.v[i - 4]; };
  return F4{{lane(A), lane(B), lane(C), lane(D)}};
}
// Lane k of a comparison result is bit k.
inline int laneMask(I4 m) {
  return (m.v[0] < 0 ? 1 : 0) | (m.v[1] < 0 ? 2 : 0) | (m.v[2] < 0 ? 4 : 0) |
         (m.v[3] < 0 ? 8 : 0);
}
inline I4 operator~(I4 a) { return I4{{~a.v[0], ~a.v[1], ~a.v[2], ~a.v[3]}}; }
inline F4 select(I4 m, F4 a, F4 b) { return fromBits((bitsOf(a) & m) | (bitsOf(b) & ~m)); }
inline I4 wrappingAdd(I4 a, I4 b) {
  I4 r;
  for (int i = 0; i < 4; ++i)
    r.v[i] = static_cast<int32_t>(static_cast<uint32_t>(a.v[i]) + static_cast<uint32_t>(b.v[i]));
  return r;
}
inline I4 operator>(I4 a, I4 b) {
  I4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] > b.v[i] ? -1 : 0;
  return r;
}
// Integers to floats and back (the latter truncated), and a right shift.
inline F4 toFloats(I4 v) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<float>(v.v[i]);
  return r;
}
inline I4 truncated(F4 v) {
  I4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<int32_t>(v.v[i]);
  return r;
}
inline I4 shiftRight(I4 v, int bits) {
  I4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = v.v[i] >> bits;
  return r;
}

#else

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

constexpr F4 splat(float v) { return F4{v, v, v, v}; }
inline I4 bitsOf(F4 v) { return (I4)v; }
inline F4 fromBits(I4 v) { return (F4)v; }
template <int A, int B, int C, int D>
inline F4 shuffle(F4 x, F4 y) {
  return __builtin_shufflevector(x, y, A, B, C, D);
}
inline int laneMask(I4 m) {
#if QUELTA_SSE_LANES
  return _mm_movemask_ps(fromBits(m));
#else
  return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}
inline F4 select(I4 m, F4 a, F4 b) { return fromBits((bitsOf(a) & m) | (bitsOf(b) & ~m)); }
// a + b with the wrap of unsigned arithmetic.
inline I4 wrappingAdd(I4 a, I4 b) {
  typedef uint32_t U4 __attribute__((vector_size(16)));
  return (I4)((U4)a + (U4)b);
}
inline F4 toFloats(I4 v) { return __builtin_convertvector(v, F4); }
inline I4 truncated(F4 v) { return __builtin_convertvector(v, I4); }
inline I4 shiftRight(I4 v, int bits) { return v >> bits; }

#endif

// Loop constants fill the two channel lanes only: a vector that is not
// uniform is read from memory in one instruction rather than formed from a
// scalar.
constexpr F4 channels(float v) { return F4{v, v, 0.0f, 0.0f}; }
inline F4 pair(float left, float right) { return F4{left, right, 0.0f, 0.0f}; }
constexpr F4 kTwo4 = channels(2.0f), kThree4 = channels(3.0f), kFour4 = channels(4.0f),
             kFive4 = channels(5.0f), kHalf4 = channels(0.5f), kOne4 = channels(1.0f),
             kQuarter4 = channels(0.25f);

inline uint32_t floatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline F4 load(const LanePair& p) {
  F4 v;
  std::memcpy(&v, p.v, sizeof v);
  return v;
}
inline void store(LanePair& p, F4 v) { std::memcpy(p.v, &v, sizeof v); }
// Four successive floats of one array.
inline F4 loadRun(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeRun(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
// pair() from two addresses, in as few instructions as the lanes allow.
inline F4 loadPair(const float* left, const float* right) {
#if QUELTA_SSE_LANES
  return _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right));
#else
  return pair(*left, *right);
#endif
}
// Two successive floats into the channel lanes, the spare lanes 0.
inline F4 loadPair(const float* p) {
#if QUELTA_SSE_LANES
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
#else
  return pair(p[0], p[1]);
#endif
}

// Lanes 0 and 1 of v into p[0] and p[1]; lanes 2 and 3 into them.
inline void storeLowPair(float* p, F4 v) { std::memcpy(p, &v, 2 * sizeof(float)); }
inline void storeHighPair(float* p, F4 v) {
#if QUELTA_SSE_LANES
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), v);
#else
  storeLowPair(p, shuffle<2, 3, 2, 3>(v, v));
#endif
}
// p[0], p[1], q[0] and q[1] in the lanes, without moving them among lanes.
inline F4 loadPairs(const float* p, const float* q) {
#if QUELTA_SSE_LANES
  return _mm_loadh_pi(loadPair(p), reinterpret_cast<const __m64*>(q));
#else
  return shuffle<0, 1, 4, 5>(loadPair(p), loadPair(q));
#endif
}

// Whether both channel lanes of a comparison hold.
inline bool bothChannels(I4 m) { return (laneMask(m) & 3) == 3; }
inline bool eitherChannel(I4 m) { return (laneMask(m) & 3) != 0; }
inline bool anyLane(I4 m) { return laneMask(m) != 0; }

inline F4 magnitude(F4 v) { return fromBits(bitsOf(v) & 0x7fffffff); }
// The same for the channel lanes, the spare lanes cleared.
constexpr I4 kChannelMagnitude = {0x7fffffff, 0x7fffffff, 0, 0};
inline F4 channelMagnitude(F4 v) { return fromBits(bitsOf(v) & kChannelMagnitude); }
// The lanes that hold a negative zero.
inline I4 negativeZeros(F4 v) {
  return bitsOf(v) == I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
}
// v where the mask holds, +0 elsewhere.
inline F4 keepWhere(F4 v, I4 m) { return fromBits(bitsOf(v) & m); }
// v with its sign flipped where the mask's sign bit is set.
inline F4 flipSigns(F4 v, I4 signBits) { return fromBits(bitsOf(v) ^ signBits); }

// Turns values far below 1e-18 into exactly 0. The flush covers the spare
// lanes too, so that nothing there decays into subnormal numbers.
constexpr float kTiny = 1e-18f;
constexpr F4 kTiny4 = splat(kTiny);
inline float flush(float v) {
  const float up = v + kTiny;
  return up - kTiny;
}
inline F4 flush(F4 v) {
  const F4 up = v + kTiny4;
  return up - kTiny4;
}

// The input guard: samples beyond kInputLimit in magnitude (about +300 dB),
// NaN, infinities and subnormal numbers are taken as silence (+0, as a zero
// of either sign is), so that they can neither poison the filter states nor
// slow the arithmetic down.
constexpr float kInputLimit = 1e15f;
constexpr float kSmallestNormal = 1.17549435e-38f;
// On the bits of the magnitude, kSmallestNormal .. kInputLimit is one range
// of integers, 0x00800000 .. kLimitBits; shifted by 0x7f800000 (with wrap)
// it starts at INT32_MIN, so one signed comparison tests both ends.
constexpr int32_t kLimitBits = 0x58635fa9;
static_assert(std::bit_cast<int32_t>(kInputLimit) == kLimitBits);
static_assert(std::bit_cast<int32_t>(kSmallestNormal) == 0x00800000);
constexpr int32_t kGuardShift = 0x7f800000;
constexpr int32_t kGuardBound = INT32_MIN + (kLimitBits - 0x00800000) + 1;
inline F4 guardInput(F4 raw, I4 magnitudeMask, I4 shift, I4 bound) {
  const I4 m = bitsOf(raw) & magnitudeMask;
  return keepWhere(raw, bound > wrappingAdd(m, shift));
}
// Four samples of one channel.
inline F4 guardRun(F4 raw) {
  constexpr int32_t k = 0x7fffffff;
  return guardInput(raw, I4{k, k, k, k}, I4{kGuardShift, kGuardShift, kGuardShift, kGuardShift},
                    I4{kGuardBound, kGuardBound, kGuardBound, kGuardBound});
}
// A channel pair; the spare lanes, 0, stay 0.
inline F4 guardPair(F4 raw) {
  return guardInput(raw, kChannelMagnitude, I4{kGuardShift, kGuardShift, 0, 0},
                    I4{kGuardBound, kGuardBound, 0, 0});
}

// The larger of a and most, lane by lane: a NaN in a never replaces most.
// The largest of non-negative values is the same in any order.
inline float larger(float a, float most) { return a > most ? a : most; }
inline F4 largerLanes(F4 a, F4 most) {
#if QUELTA_SSE_LANES
  return _mm_max_ps(a, most);  // a > most ? a : most, lane by lane
#else
  return select(a > most, a, most);
#endif
}
// Of non-negative lanes without NaN; the high pair against the low one
// first.
inline float largestLane(F4 most) {
  const F4 pairs = largerLanes(shuffle<2, 3, 2, 3>(most, most), most);
  return larger(pairs[1], pairs[0]);
}

// The largest of |v[0]| .. |v[count - 1]|, four lanes at a time.
inline float largestMagnitude(const float* v, int count) {
  F4 most4{};
  int n = 0;
  for (; n + 4 <= count; n += 4) most4 = largerLanes(magnitude(loadRun(v + n)), most4);
  float most = largestLane(most4);
  for (; n < count; ++n) most = larger(std::fabs(v[n]), most);
  return most;
}

// run(i) for i = 0, Width, 2 Width, .. while Width from i fit under count,
// two a turn; returns where the runs end.
template <int Width, class Run>
[[gnu::always_inline]] inline int runsOf(int count, const Run& run) {
  int i = 0;
  for (; i + 2 * Width <= count; i += 2 * Width) {
    run(i);
    run(i + Width);
  }
  if (i + Width <= count) {
    run(i);
    i += Width;
  }
  return i;
}
template <class Run>
int runsOfFour(int count, const Run& run) {
  return runsOf<4>(count, run);
}

}  // namespace quelta
