#include "DelayEngine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kFortyFourPointOne = 44.099998474121094f;
constexpr float kFadeStart = 0.001f;
constexpr float kFeedbackSnap = 9.9999997e-6f;
constexpr float kNumerators[5] = {1.0f, 3.0f, 5.0f, 7.0f, 9.0f};
constexpr float kDenominators[13] = {1.0f,  2.0f,  3.0f,  4.0f,  6.0f,  8.0f, 12.0f,
                                     16.0f, 24.0f, 32.0f, 48.0f, 64.0f, 96.0f};

// A sweep term whose magnitude stays below this cannot move the rounded clock
// period: vcoBase is at least 0.5, where half an ulp is 2^-26 (1.49e-8).
constexpr float kNegligibleSweep = 1e-8f;

template <class T>
T get(const std::atomic<T>& a) {
  return a.load(kRelaxed);
}
template <class T>
void put(std::atomic<T>& a, T v) {
  a.store(v, kRelaxed);
}
// Consumes a request flag; the locked exchange only when it is raised.
template <class T>
T take(std::atomic<T>& a) {
  if (a.load(std::memory_order_acquire)) [[unlikely]]
    return a.exchange(T{}, std::memory_order_acquire);
  return T{};
}

// Turns values far below 1e-18 into exactly 0.
inline float flush(float v) {
  const float up = v + 1e-18f;
  return up - 1e-18f;
}

// std::trunc without the library call, up to the sign of a zero result:
// below 2^23 in magnitude through the int conversion (which gives +0 for
// -1 < v <= 0), above it the value is whole already (NaN passes too). The
// block start subtracts cycleBeats times the result from the dividend, where
// the sign of a zero term cannot change a nonzero difference, and a zero
// dividend ends as a zero cycle position either way.
inline float truncateMagnitude(float v) {
  return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int>(v)) : v;
}

inline int stepIndex(float value, int steps) {
  const int i = static_cast<int>(value * static_cast<float>(steps));
  return i < steps - 1 ? i : steps - 1;
}

inline float limitUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Truncation toward zero that never leaves the int range (NaN gives 0).
inline int truncateClamped(float v) {
  constexpr float kLimit = 1073741824.0f;
  if (v >= 0.0f && v <= kLimit) return static_cast<int>(v);
  if (v != v) return 0;
  if (v < -kLimit) return -static_cast<int>(kLimit);
  if (v > kLimit) return static_cast<int>(kLimit);
  return static_cast<int>(v);
}

inline float limitClockPeriod(float period) {
  if (!(period >= DelayEngine::kMinClockPeriod)) return DelayEngine::kMinClockPeriod;
  return period > DelayEngine::kMaxClockPeriod ? DelayEngine::kMaxClockPeriod : period;
}

struct FilterCoefs {
  float a1, a2, b0, b1, b2;
};

// The two channels travel together in the lanes of one SSE register, left in
// lane 0 and right in lane 1 (lanes 2 and 3 stay 0). Lane-wise single
// precision operations round exactly as the scalar ones do.
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

inline F4 pair(float left, float right) { return F4{left, right, 0.0f, 0.0f}; }
// pair() from two addresses: the scalar loads clear the spare lanes already,
// so no further instruction clears them again.
inline F4 loadPair(const float* left, const float* right) {
  return __builtin_ia32_unpcklps(F4{*left, 0.0f, 0.0f, 0.0f}, F4{*right, 0.0f, 0.0f, 0.0f});
}
constexpr F4 splat(float v) { return F4{v, v, v, v}; }
// Loop constants fill the two channel lanes only: a vector that is not uniform
// is read from memory in one instruction rather than formed from a scalar.
constexpr F4 channels(float v) { return F4{v, v, 0.0f, 0.0f}; }
constexpr F4 kTwo4 = channels(2.0f), kThree4 = channels(3.0f), kFour4 = channels(4.0f),
             kFive4 = channels(5.0f), kHalf4 = channels(0.5f), kOne4 = channels(1.0f),
             kQuarter4 = channels(0.25f), kInputLimit4 = channels(DelayEngine::kInputLimit);
// The flush covers the spare lanes too, so that nothing there decays into
// subnormal numbers.
constexpr F4 kTiny4 = splat(1e-18f);

inline F4 load(const DelayEngine::LanePair& p) {
  F4 v;
  std::memcpy(&v, p.v, sizeof v);
  return v;
}
inline void store(DelayEngine::LanePair& p, F4 v) { std::memcpy(p.v, &v, sizeof v); }
inline F4 loadRun(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeRun(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
// Two floats into the channel lanes, the spare lanes 0, in one load.
inline F4 loadPair(const float* p) {
  return (F4)_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The sum of the level ring's first window entries, in index order from 0.
// The sum starts from 0; the entries are magnitudes, never -0, so 0 + ring[0]
// is ring[0] itself.
template <int Window>
inline F4 ringSum(const DelayEngine::LanePair* ring) {
  F4 sum = load(ring[0]);
  for (int k = 1; k < Window; ++k) sum = sum + load(ring[k]);
  return sum;
}
inline F4 ringSum(const DelayEngine::LanePair* ring, int window) {
  if (window == 4) return ringSum<4>(ring);  // 25001 .. 50000 Hz
  switch (window) {
    case 2: return ringSum<2>(ring);
    case 8: return ringSum<8>(ring);
    case 16: return ringSum<16>(ring);
    default: {
      F4 sum = load(ring[0]);
      for (int k = 1; k < window; ++k) sum = sum + load(ring[k]);
      return sum;
    }
  }
}

struct FilterCoefs4 {
  F4 a1, a2, b0, b1, b2;
  FilterCoefs4() = default;
  explicit FilterCoefs4(const FilterCoefs& c)
      : a1(splat(c.a1)), a2(splat(c.a2)), b0(splat(c.b0)), b1(splat(c.b1)), b2(splat(c.b2)) {}
};
// Lane k of a comparison result is bit k; the spare lanes are masked off.
inline int channelMask(I4 comparison) { return __builtin_ia32_movmskps((F4)comparison) & 3; }
inline F4 magnitude(F4 v) { return (F4)((I4)v & 0x7fffffff); }
// The same for the channel lanes, the spare lanes cleared: a mask that is not
// uniform is read from memory in one instruction.
constexpr I4 kChannelMagnitude = {0x7fffffff, 0x7fffffff, 0, 0};
inline F4 channelMagnitude(F4 v) { return (F4)((I4)v & kChannelMagnitude); }
inline F4 flush(F4 v) {
  const F4 up = v + kTiny4;
  return up - kTiny4;
}

struct Sections {
  F4 x1, x2, y1, y2;
};
// A four-value history (oldest first) into its fields.
inline void storeHistory(DelayEngine::LanePair (&p)[4], F4 h0, F4 h1, F4 h2, F4 h3) {
  store(p[0], h0);
  store(p[1], h1);
  store(p[2], h2);
  store(p[3], h3);
}
inline Sections loadSections(const DelayEngine::LanePair (&p)[4]) {
  return {load(p[0]), load(p[1]), load(p[2]), load(p[3])};
}
inline void storeSections(DelayEngine::LanePair (&p)[4], const Sections& s) {
  store(p[0], s.x1);
  store(p[1], s.x2);
  store(p[2], s.y1);
  store(p[3], s.y2);
}

// The anti-aliasing cascade with both sections in one vector: lanes 0 and 1
// run the first section on a sample while lanes 2 and 3 run the second on
// the sample before, fed by the first section's output of that sample. A
// section forms y = b0 u + b1 x1 + b2 x2 - a1 y1 - a2 y2 from its input u and
// keeps the flushed y; the second section keeps the first's flushed output as
// its last input.
inline F4 joinLow(F4 a, F4 b) { return __builtin_shuffle(a, b, I4{0, 1, 4, 5}); }
inline F4 blendLow(F4 a, F4 b) { return __builtin_shuffle(a, b, I4{0, 1, 6, 7}); }
inline F4 highPair(F4 a) { return __builtin_shuffle(a, I4{2, 3, 2, 3}); }

struct Cascade {
  F4 x1, x2, y1, y2;  // first section in lanes 0 and 1, second in 2 and 3
  F4 first;           // the first section's output of the last sample
  Cascade(const Sections& s1, const Sections& s2)
      : x1(joinLow(s1.x1, s2.x1)),
        x2(joinLow(s1.x2, s2.x2)),
        y1(joinLow(s1.y1, s2.y1)),
        y2(joinLow(s1.y2, s2.y2)),
        first{} {}
  void unpack(Sections& s1, Sections& s2) const {
    s1 = {x1, x2, y1, y2};
    s2 = {highPair(x1), highPair(x2), highPair(y1), highPair(y2)};
  }
  F4 output(const FilterCoefs4& c, F4 u) const {
    return c.b0 * u + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
  }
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

// The level limiter's gain from the window sum: 1 - avg / 4 up to a mean
// level of 2, 1 / avg above it.
inline F4 limiterGain(F4 sum, F4 windowInverse) {
  const F4 avg = sum * windowInverse;
  F4 gain = kOne4 - kQuarter4 * avg;
  const I4 loud = avg > kTwo4;
  if (channelMask(loud)) gain = loud ? kOne4 / avg : gain;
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

// The feedback path's high cut on the delay output d, flushed; without the
// high cut the flushed output itself.
template <bool HiCut>
inline F4 highCut(F4 d, F4 state, F4 coef, F4 coefInverse) {
  return flush(HiCut ? d * coefInverse + state * coef : d);
}

// Catmull-Rom 4-point interpolation between p1 (s = 0) and p2 (s = 1).
struct Cubic {
  F4 twoP1, c1, c2, c3;
  Cubic(F4 p0, F4 p1, F4 p2, F4 p3)
      : twoP1(kTwo4 * p1),
        c1(p2 - p0),
        c2(kTwo4 * p0 - kFive4 * p1 + kFour4 * p2 - p3),
        c3(p3 - kThree4 * p2 + kThree4 * p1 - p0) {}
  // At s = 1 every power of s is 1 and each product is exact.
  F4 atOne() const {
    F4 sum = twoP1 + c1;
    sum = sum + c2;
    sum = sum + c3;
    return kHalf4 * sum;
  }
  // at(+0): every power of s is +0.
  F4 atZero() const {
    constexpr F4 zero{};
    F4 sum = twoP1 + c1 * zero;
    sum = sum + c2 * zero;
    sum = sum + c3 * zero;
    return kHalf4 * sum;
  }
  F4 at(float s) const {
    const float s2 = s * s;
    const float s3 = s2 * s;
    F4 sum = twoP1 + c1 * s;
    sum = sum + c2 * s2;
    sum = sum + c3 * s3;
    return kHalf4 * sum;
  }
};

// The read interpolation at the clock phase a. At a = 0 it is p1 itself,
// unless p1 is a zero whose sign the zero terms may change.
inline F4 readInterpolation(F4 y0, F4 y1, F4 y2, F4 y3, float a) {
  if (a == 0.0f && channelMask(y1 != F4{}) == 3) return y1;
  return Cubic(y0, y1, y2, y3).at(a);
}

// One clock tick's work on the delay memory, on the caller's running state:
// the write at the write position, faded against the value at the read
// position (infinite repeat keeps the memory and fades the new value out),
// then the read position's value into the read history.
struct DelayTap {
  float* memL;
  float* memR;
  int frames;
  int& readPos;
  int& writePos;
  float& fade;
  float growth;
  bool repeat;
  F4 &y0, &y1, &y2, &y3;

  void write(F4 v) const {
    const F4 r = loadPair(memL + readPos, memR + readPos);
    const float keep = 1.0f - fade;
    const F4 written = repeat ? keep * v + fade * r : keep * r + fade * v;
    memL[writePos] = written[0];
    memR[writePos] = written[1];
    const float grown = fade * growth;
    fade = grown > 1.0f ? 1.0f : grown;
    y0 = y1;
    y1 = y2;
    y2 = y3;
    y3 = loadPair(memL + readPos, memR + readPos);
    if (++readPos == frames) readPos = 0;
    if (++writePos == frames) writePos = 0;
  }
};

// The ticks of one sample whose clock phase has reached 1: a write per tick,
// at t = u / rate for u = 1 - t0, 2 - t0, ... (a multiplication by the exact
// reciprocal for a power-of-two rate). Returns the phase left.
inline float tickWrites(const DelayTap& tap, const Cubic& write, float clock, float t0, float rate,
                        bool powerOfTwo, float inverse) {
  float u = 1.0f - t0;
  do {
    clock = clock - 1.0f;
    const float t = powerOfTwo ? u * inverse : u / rate;
    tap.write(t == 1.0f ? write.atOne() : write.at(t));
    u = u + 1.0f;
  } while (clock >= 1.0f);
  return clock;
}

inline uint32_t floatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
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

inline float sweepShape(bool sine, float phase) {
  if (sine) return -std::sin(phase);
  return phase <= 0.0f ? 1.0f : -1.0f;
}

// The sweep terms of one sample, and whether the stored ones are stale.
struct SweepTerms {
  float lfo, envMod;
  bool stale;
};

// The clock period of one sample, limited. |lfo + envMod| <= 0.5 +
// max(0.5, env^0.3) <= 1.5 + env, so where |depth| (1.5 + env) stays under
// kNegligibleSweep the sweep cannot move the rounded period: it is the
// nominal vco * factor, and the terms are left to refreshSweepTerms. With
// envWeight 0 (env false) the envelope term is a zero whose sign cannot reach
// the period, and it is left stale too. nominal comes limited already.
inline float samplePeriod(float depth, float phase, float env, bool sine, bool envSweep,
                          float periodic, float envelope, float vco, float factor, float nominal,
                          SweepTerms& terms) {
  if (std::fabs(depth) * (1.5f + env) >= kNegligibleSweep) {
    terms.lfo = periodic * sweepShape(sine, phase);
    terms.envMod = envSweep ? (std::pow(env, 0.3f) - 0.5f) * envelope : 0.0f;
    terms.stale = !envSweep;
    return limitClockPeriod(((terms.lfo + terms.envMod) * depth + vco) * factor);
  }
  terms.stale = true;
  return nominal;
}

// The rate of a new clock period; for a power of two also its exact
// reciprocal, so that the divisions by it are exact multiplications.
inline void setClockRate(float period, float& rate, bool& powerOfTwo, float& inverse) {
  rate = 1.0f / period;
  powerOfTwo = isPowerOfTwoRate(rate);
  if (powerOfTwo) inverse = exactInverse(rate);
}

}  // namespace

// The audio state of one block, held in locals and written back at its end.
struct DelayEngine::Block {
  // Constant for the block.
  float a, aInv, c, cInv, envCoef, envCoefInv, levelWindowInv;
  FilterCoefs lpf;
  float inputGainTarget, outputGainTarget, mixValue, feedbackValue, depthValue;
  float dlySign, fbSign, vcoBase, clockFactor, periodicWeight, envWeight, lfoIncrement;
  float fadeGrowth, sampleRate;
  int levelWindow, boundaryWindow, cycleLength, frames;
  bool rptInfOn, powerOn, sine, hiCutOn, env;
  int segmentSwitches;  // hiCutOn, sine and env as bits 2, 1 and 0
  // The same in the lanes of the loops.
  FilterCoefs4 lpf4;
  F4 a4, aInv4, c4, cInv4, levelWindowInv4, targets4, fbSign4;
  // The flush constant, read from here by the frame path as an operand in
  // memory rather than formed in a register and spilled.
  F4 tiny4;
  // Products of block constants the frame path would otherwise form per
  // frame: the smoothers' target terms, the nominal clock period.
  F4 targetTerms4;
  float feedbackTerm, nominalPeriod;
  // Values the block start and end exchange with the shared fields; the
  // rest of the running state lives in the engine's own fields.
  int cyclePos;
  float peakLevel, clockPeriod, fadePos;
  bool cycleIndicator, repeatEngaged, delayChangePending;
};

// What runFront leaves for each sample of a stretch, indexed from its start.
struct DelayEngine::Front {
  static constexpr int kLength = 128;
  int begin;
  F4 filtered[kLength];  // anti-aliasing filter output
  F4 gained[kLength];    // input after the input gain, the dry signal
  F4 delayed[kLength];   // the delay output, left by the segments
  float dry[kLength], wet[kLength], feedback[kLength], depth[kLength], phase[kLength];
};

DelayEngine::DelayEngine() : block(std::make_unique<Block>()) {
  // The table's smoothing pole for 44100 Hz, from the single-precision exponent.
  smoothCoef = static_cast<float>(std::exp(-static_cast<double>(0.004274275619536638f)));
  smoothCoefInv = 1.0f - smoothCoef;

  bufferFrames = 1 + static_cast<int>(44100.0f * 3.2f);
  delayStartL = std::make_unique<float[]>(bufferFrames);
  delayStartR = std::make_unique<float[]>(bufferFrames);
  delayEndL = delayEndR = bufferFrames;
  writePosL = writePosR = 0;
  levelWindow = 4;
  levelRingEndL = levelRingEndR = 4;
  levelPosL = levelPosR = 0;

  delaySamples = 44100.0f * 2000.0f / 1000.0f;
  placeReadPositions();

  fadeWindow = 44100 * 50 / 1000;
  fadeGrowth = static_cast<float>(
      std::pow(0.001, static_cast<double>(-1.0f / static_cast<float>(fadeWindow))));
  boundaryWindow = 44100 / 50;
  hiCutCoef = static_cast<float>(std::exp(-25132.741928100586 / 44100.0));
  hiCutCoefInv = 1.0f - hiCutCoef;
  envCoef = static_cast<float>(std::exp(-62.831854820251465 / 44100.0));
  envCoefInv = 1.0f - envCoef;
  // Program 0 sets the input filter through parameter 4; until then it runs at
  // the cutoff the sample-rate configuration would give.
  setInputFilterCutoff(14000.0f);
  resetEngine();
}

DelayEngine::~DelayEngine() = default;

void DelayEngine::placeReadPositions() {
  int frames = static_cast<int>(delaySamples);
  if (frames > bufferFrames - 1) frames = bufferFrames - 1;
  if (frames < 0) frames = 0;
  int pos = writePosL - frames;
  if (pos < 0) pos += bufferFrames;
  readPosL = readPosR = pos;
}

void DelayEngine::setInputFilterCutoff(float frequency) {
  const float sr = get(sampleRate);
  const float angle = frequency * kPi / sr;
  const float cot = 1.0f / std::tan(angle);
  const float r = std::sqrt(2.0f);
  const float cot2 = cot * cot;
  const float norm = cot2 + r * cot + 1.0f;
  put(lpfA1, -2.0f * (cot2 - 1.0f) / norm);
  put(lpfA2, (cot2 - r * cot + 1.0f) / norm);
  put(lpfB0, 1.0f / norm);
  put(lpfB1, 2.0f / norm);
  put(lpfB2, 1.0f / norm);
}

void DelayEngine::configureSampleRate(int rate) {
  put(sampleRate, static_cast<float>(rate));
  quotients = oneFrameQuotients = BlockQuotients{};
  const float fs = get(sampleRate);
  smoothCoef = static_cast<float>(std::exp(-188.4955644607544 / static_cast<double>(fs)));
  smoothCoefInv = 1.0f - smoothCoef;

  bufferFrames = 1 + static_cast<int>(fs * 3.2f);
  delayStartL = std::make_unique<float[]>(bufferFrames);
  delayStartR = std::make_unique<float[]>(bufferFrames);
  delayEndL = delayEndR = bufferFrames;
  writePosL = writePosR = 0;

  delaySamples = get(delayMs) * fs / 1000.0f;
  placeReadPositions();

  put(lfoPeriod, fs / get(rateHz));
  put(lfoIncrement, kTwoPi / get(lfoPeriod));
  put(delayChanged, false);

  fadeWindow = rate * 50 / 1000;
  fadeGrowth = static_cast<float>(
      std::pow(0.001, static_cast<double>(-1.0f / static_cast<float>(fadeWindow))));
  boundaryWindow = rate / 50;
  hiCutCoef = static_cast<float>(std::exp(-25132.741928100586 / static_cast<double>(fs)));
  hiCutCoefInv = 1.0f - hiCutCoef;
  envCoef = static_cast<float>(std::exp(-62.831854820251465 / static_cast<double>(fs)));
  envCoefInv = 1.0f - envCoef;

  levelWindow = rate <= 25000 ? 2 : rate <= 50000 ? 4 : rate <= 100000 ? 8 : 16;
  levelRingEndL = levelRingEndR = levelWindow;
  levelPosL = levelPosR = 0;

  float cutoff;
  if (get(dlyx2On))
    cutoff = fs > 30000.0f ? 6000.0f : fs * 6.0f / kFortyFourPointOne;
  else
    cutoff = fs > 30000.0f ? 14000.0f : fs * 14.0f / kFortyFourPointOne;
  setInputFilterCutoff(cutoff);
  settingsChanged();
}

void DelayEngine::resume(float hostSampleRate) {
  beatPosition = 0.0f;
  // Rates whose truncation lies outside 5000..200000 (NaN and infinities too).
  const int rate = hostSampleRate >= 5000.0f && hostSampleRate < 200001.0f
                       ? static_cast<int>(hostSampleRate)
                       : 44100;
  if (rate != sampleRateInt) {
    sampleRateInt = rate;
    configureSampleRate(rate);
  }
  resetEngine();
  settingsChanged();
}

void DelayEngine::suspend() {
  inputGain = get(inputGainTarget);
  outputGain = get(outputGainTarget);
  mixSmoothed = get(mixValue);
  feedbackSmoothed = get(feedbackValue);
  depthSmoothed = get(depthValue);
  put(fadePos, kFadeStart);
  delaySamples = get(sampleRate) * get(delayMs) / 1000.0f;
  placeReadPositions();
  put(delayChanged, false);
  resetEngine();
  settingsChanged();
}

void DelayEngine::resetEngine() {
  levelSum = hiCutState = feedbackState = LanePair{};
  put(cycleIndicator, false);
  put(cycleIndicatorClear, false);
  std::memset(delayStartL.get(), 0, sizeof(float) * static_cast<size_t>(bufferFrames));
  std::memset(delayStartR.get(), 0, sizeof(float) * static_cast<size_t>(bufferFrames));
  for (int k = 0; k < 4; ++k) inHistory[k] = outHistory[k] = lpf1[k] = lpf2[k] = LanePair{};
  envModulation = lfoValue = lfoPhase = clockPhase = 0.0f;
  sweepStale = false;
  for (LanePair& p : levelRing) p = LanePair{};
  nearBoundary = false;
  put(peakLevel, 0.0f);
  lastPhase = 0.0f;
}

void DelayEngine::refreshSweepTerms() {
  if (!sweepStale) return;
  sweepStale = false;
  lfoValue = get(periodicWeight) * sweepShape(get(squareWave) == 0, sweepPhase);
  envModulation = (std::pow(sweepEnv, 0.3f) - 0.5f) * get(envWeight);
}

void DelayEngine::resetClockMode() {
  put(clockModeValue, 0.0f);
  put(clockModeOn, 0);
  put(delayChanged, false);
}

void DelayEngine::updateSyncedDelay() {
  const float x = kNumerators[get(numIndex)] * 240000.0f / (kDenominators[get(denIndex)] * get(tempo));
  float synced = x / 3200.0f;
  if (synced > 1.0f) synced = 1.0f;
  put(syncedDelayValue, synced);
  if (get(rptInfOn)) return;
  put(delayTimeValue, synced);
  put(delayMs, 3200.0f * synced);
  raiseRequest(delayChanged, true);
}

void DelayEngine::setParameter(int index, float value) {
  if (value != value) return;
  value = limitUnit(value);
  switch (index) {
    case 0:
      put(inputValue, value);
      put(inputGainTarget, value * value * 4.0f);
      break;
    case 1:
      put(outputValue, value);
      put(outputGainTarget, value * value * 4.0f);
      break;
    case 2:
      put(mixValue, value);
      break;
    case 3:
      if (get(clockModeOn) || get(rptInfOn)) break;
      put(delayTimeValue, value);
      put(delayMs, value * 3200.0f);
      raiseRequest(delayChanged, true);
      break;
    case 4: {
      put(dlyx2Value, value);
      const int on = stepIndex(value, 2);
      put(dlyx2On, on);
      const float sr = get(sampleRate);
      float cutoff;
      if (on) {
        put(clockFactor, 2.0f);
        cutoff = sr > 28000.0f ? 6000.0f : sr * 6.0f / kFortyFourPointOne;
      } else {
        put(clockFactor, 1.0f);
        cutoff = sr > 28000.0f ? 14000.0f : sr * 14.0f / kFortyFourPointOne;
      }
      setInputFilterCutoff(cutoff);
      put(clockPeriod, get(vcoBase) * get(clockFactor));
      break;
    }
    case 5: {
      put(dlyInvValue, value);
      const int on = stepIndex(value, 2);
      put(dlyInvOn, on);
      put(dlySign, on ? -1.0f : 1.0f);
      break;
    }
    case 6:
      put(feedbackValue, value);
      break;
    case 7:
      put(hiCutValue, value);
      put(hiCutOn, stepIndex(value, 2));
      break;
    case 8: {
      put(fbInvValue, value);
      const int on = stepIndex(value, 2);
      put(fbInvOn, on);
      put(fbSign, on ? -1.0f : 1.0f);
      break;
    }
    case 9:
      put(manVcoValue, value);
      put(vcoBase, (value - 0.5f) * (1.0f - get(depthValue)) + 1.0f);
      put(clockPeriod, get(vcoBase) * get(clockFactor));
      break;
    case 10:
      put(depthValue, value);
      put(vcoBase, (get(manVcoValue) - 0.5f) * (1.0f - value) + 1.0f);
      put(clockPeriod, get(vcoBase) * get(clockFactor));
      break;
    case 11: {
      put(waveformValue, value);
      const float periodic = std::fabs(value - 0.5f);
      put(periodicWeight, periodic);
      put(envWeight, 1.0f - 2.0f * periodic);
      put(squareWave, stepIndex(value, 2));
      break;
    }
    case 12: {
      put(rateValue, value);
      put(rateHz, std::pow(100.0f, value) * 0.1f);
      put(lfoPeriod, get(sampleRate) / get(rateHz));
      put(lfoIncrement, kTwoPi / get(lfoPeriod));
      break;
    }
    case 13: {
      put(rptInfValue, value);
      const int on = stepIndex(value, 2);
      put(rptInfOn, on);
      const bool engaged = on && !get(clockModeOn);
      put(fadePos, kFadeStart);
      put(repeatEngaged, engaged);
      raiseRequest(repeatRequest, engaged ? 2 : 1);
      break;
    }
    case 14:
      put(powerValue, value);
      put(powerOn, stepIndex(value, 2));
      break;
    case 15: {
      if (get(rptInfOn)) break;
      put(clockModeValue, value);
      const int on = stepIndex(value, 2);
      put(clockModeOn, on);
      raiseRequest(delayChanged, true);
      if (on) updateSyncedDelay();
      break;
    }
    case 16:
      put(numValue, value);
      put(numIndex, stepIndex(value, 5));
      if (get(clockModeOn)) updateSyncedDelay();
      break;
    case 17:
      put(denValue, value);
      put(denIndex, stepIndex(value, 13));
      if (get(clockModeOn)) updateSyncedDelay();
      break;
    default:
      break;
  }
  settingsChanged();
}

float DelayEngine::getParameter(int index) const {
  switch (index) {
    case 0: return get(inputValue);
    case 1: return get(outputValue);
    case 2: return get(mixValue);
    case 3: return get(delayTimeValue);
    case 4: return get(dlyx2Value);
    case 5: return get(dlyInvValue);
    case 6: return get(feedbackValue);
    case 7: return get(hiCutValue);
    case 8: return get(fbInvValue);
    case 9: return get(manVcoValue);
    case 10: return get(depthValue);
    case 11: return get(waveformValue);
    case 12: return get(rateValue);
    case 13: return get(rptInfValue);
    case 14: return get(powerValue);
    case 15: return get(clockModeValue);
    case 16: return get(numValue);
    case 17: return get(denValue);
    default: return 0.0f;
  }
}

void DelayEngine::getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs,
                                  bool& cycleFlag) {
  phase = get(monitorPhase);
  peak = get(peakLevel) * 0.5f;
  raiseRequest(peakResetRequest, true);
  const float ms = get(delayMs);
  effectiveMs = truncateClamped(get(clockPeriod) * ms + 0.5f);
  nominalMs = truncateClamped(ms + 0.5f);
  cycleFlag = get(cycleIndicator);
  raiseRequest(cycleIndicatorClear, true);
}

float DelayEngine::getTempo() const { return get(tempo); }

void DelayEngine::setTempoFromEditor(float value) {
  if (value != value) return;
  const float old = get(tempo);
  float t = limitUnit(value) * 400.0f;
  if (t < 40.0f) t = 40.0f;
  put(tempo, t);
  settingsChanged();
  if (t != old) updateSyncedDelay();
}

DelayEngine::DisplayValues DelayEngine::displayValues() const {
  DisplayValues v;
  v.inputGainTarget = get(inputGainTarget);
  v.outputGainTarget = get(outputGainTarget);
  v.mixValue = get(mixValue);
  v.delayMs = get(delayMs);
  v.feedbackValue = get(feedbackValue);
  v.manVcoValue = get(manVcoValue);
  v.depthValue = get(depthValue);
  v.waveformValue = get(waveformValue);
  v.rateHz = get(rateHz);
  v.dlyx2On = get(dlyx2On) != 0;
  v.dlyInvOn = get(dlyInvOn) != 0;
  v.hiCutOn = get(hiCutOn) != 0;
  v.fbInvOn = get(fbInvOn) != 0;
  v.rptInfOn = get(rptInfOn) != 0;
  v.powerOn = get(powerOn) != 0;
  v.clockModeOn = get(clockModeOn) != 0;
  v.numIndex = get(numIndex);
  v.denIndex = get(denIndex);
  return v;
}

// A sample is near a boundary when its position, counted before the wrap, is
// under boundary or above cycleLength - boundary. The positions of a run of
// samples go from cycleStart + 1 upwards, and a wrap (at cycleLength or above)
// is itself near, so the first position and the last unwrapped one decide;
// the last sample's own test holds for its final position too (a wrapped 0
// lies under boundary, which is at least 100).
inline void DelayEngine::closeCycleRun(Block& b, int cycleStart, int samples, int cyclePos) {
  const int boundary = b.boundaryWindow, cycleLength = b.cycleLength;
  const auto isNear = [&](int p) { return p < boundary || p > cycleLength - boundary; };
  nearBoundary = isNear(cyclePos);
  if (isNear(cycleStart + 1) || cycleStart + samples > cycleLength - boundary)
    b.cycleIndicator = true;
  b.cyclePos = cyclePos;
}

void DelayEngine::runFrontStretch(const Block& b, const float* inL, const float* inR, int begin,
                                  int end, Front& front) {
  const int count = end - begin;
  // The inputs side by side, non-finite and absurd samples as silence.
  alignas(16) float inputs[2 * Front::kLength];
  {
    int k = 0;
    for (; k + 4 <= count; k += 4) {
      F4 l = loadRun(inL + begin + k), r = loadRun(inR + begin + k);
      l = (F4)((I4)l & (magnitude(l) <= splat(kInputLimit)));
      r = (F4)((I4)r & (magnitude(r) <= splat(kInputLimit)));
      storeRun(inputs + 2 * k, __builtin_shuffle(l, r, I4{0, 4, 1, 5}));
      storeRun(inputs + 2 * k + 4, __builtin_shuffle(l, r, I4{2, 6, 3, 7}));
    }
    for (; k < count; ++k) {
      const F4 raw = pair(inL[begin + k], inR[begin + k]);
      const F4 in = (F4)((I4)raw & (magnitude(raw) <= kInputLimit4));
      inputs[2 * k] = in[0];
      inputs[2 * k + 1] = in[1];
    }
  }

  const FilterCoefs4& lpf = b.lpf4;
  const float a = b.a, aInv = b.aInv;
  const float feedbackTarget = b.feedbackValue;
  const float increment = b.lfoIncrement;
  Sections s1 = loadSections(lpf1), s2 = loadSections(lpf2);
  Cascade cascade(s1, s2);
  F4 offset = splat(denormalOffset);
  float fbAmount = feedbackSmoothed;
  const F4 a4 = b.a4, aInv4 = b.aInv4, targets = b.targets4;
  F4 smoothed = {inputGain, outputGain, mixSmoothed, depthSmoothed};
  float phase = lfoPhase;
  // The smoothed gains of each sample: input, output, mix, depth.
  F4 gains[Front::kLength];

  front.begin = begin;
  for (int k = 0; k < count; ++k) {
    // Input gain, with the denormal offset whose sign flips every sample.
    offset = -offset;
    const F4 x = loadPair(inputs + 2 * k) * smoothed[0] + offset;
    front.gained[k] = x;

    // Anti-aliasing low-pass: two sections per channel.
    if (k == 0)
      cascade.start(lpf, x);
    else
      front.filtered[k - 1] = cascade.step(lpf, x);

    // 30 Hz smoothers. Input gain, output gain, mix and depth share one
    // vector; their products and sums commute, so the order is theirs.
    smoothed = (aInv4 * targets + a4 * smoothed) + offset;
    gains[k] = smoothed;
    fbAmount = aInv * feedbackTarget + a * fbAmount;
    if (std::fabs(fbAmount) < kFeedbackSnap) fbAmount = 0.0f;
    front.feedback[k] = fbAmount;

    // Sweep phase; the clock step takes the phase before the advance.
    front.phase[k] = phase;
    phase = phase + increment;
    if (phase >= kPi) phase = phase - kTwoPi;
  }
  front.filtered[count - 1] = cascade.finish(lpf);

  // The mix gains and the depth from the smoothed values, four samples at a
  // time: lane n of each vector is the sample k + n.
  const F4 dlySign4 = splat(b.dlySign);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const F4 g0 = gains[k], g1 = gains[k + 1], g2 = gains[k + 2], g3 = gains[k + 3];
    const F4 lo = __builtin_shuffle(g0, g1, I4{1, 5, 2, 6});   // out0 out1 mix0 mix1
    const F4 hi = __builtin_shuffle(g2, g3, I4{1, 5, 2, 6});   // out2 out3 mix2 mix3
    const F4 out = __builtin_shuffle(lo, hi, I4{0, 1, 4, 5});
    const F4 mix = __builtin_shuffle(lo, hi, I4{2, 3, 6, 7});
    const F4 depth = __builtin_shuffle(__builtin_shuffle(g0, g1, I4{3, 7, 3, 7}),
                                       __builtin_shuffle(g2, g3, I4{3, 7, 3, 7}), I4{0, 1, 4, 5});
    const F4 wet = flush(mix * out);
    storeRun(front.dry + k, out - wet);
    storeRun(front.wet + k, wet * dlySign4);
    storeRun(front.depth + k, depth);
  }
  for (; k < count; ++k) {
    const float wet = flush(gains[k][2] * gains[k][1]);
    front.dry[k] = gains[k][1] - wet;
    front.wet[k] = wet * b.dlySign;
    front.depth[k] = gains[k][3];
  }

  cascade.unpack(s1, s2);
  storeSections(lpf1, s1);
  storeSections(lpf2, s2);
  denormalOffset = offset[0];
  inputGain = smoothed[0];
  outputGain = smoothed[1];
  mixSmoothed = smoothed[2];
  depthSmoothed = smoothed[3];
  feedbackSmoothed = fbAmount;
  dryGain = front.dry[count - 1];
  wetGain = front.wet[count - 1];
  lfoPhase = phase;
  lastPhase = phase;
}

// Samples [begin, end) of the front's stretch with the per-block switches
// fixed. Returns early, after the sample, when infinite repeat engages at a
// cycle boundary.
template <bool Repeat, bool HiCut, bool Sine, bool Env>
[[gnu::noinline]] int DelayEngine::runSegment(Block& b, Front& front, int begin, int end) {
  float* const memL = delayStartL.get();
  float* const memR = delayStartR.get();
  const int frames = b.frames;
  const F4 c4 = b.c4, cInv4 = b.cInv4, levelWindowInv4 = b.levelWindowInv4;
  const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv;
  const int window = b.levelWindow;
  const float fbSignB = b.fbSign, vco = b.vcoBase, factor = b.clockFactor;
  const float nominal = b.nominalPeriod;
  const float periodic = b.periodicWeight, envelope = b.envWeight;
  const float growth = b.fadeGrowth;
  const int cycleLength = b.cycleLength;
  const bool rptInf = b.rptInfOn;

  F4 x0 = load(inHistory[0]), x1 = load(inHistory[1]), x2 = load(inHistory[2]),
     x3 = load(inHistory[3]);
  F4 y0 = load(outHistory[0]), y1 = load(outHistory[1]), y2 = load(outHistory[2]),
     y3 = load(outHistory[3]);
  LanePair* const ring = levelRing;
  F4 sum = load(levelSum), hiCut = load(hiCutState), feedback = load(feedbackState);
  int levelPos = levelPosL, writePos = writePosL, readPos = readPosL, cyclePos = b.cyclePos;
  float peak = b.peakLevel;
  const int cycleStart = cyclePos;
  bool engaged = Repeat;
  bool delayChangePending = b.delayChangePending;
  float rate = clockRate, period = b.clockPeriod, envSt = envState, clock = clockPhase;
  float fade = b.fadePos, delayLength = delaySamples;
  float lastPeriod = ratePeriod;
  bool powerOfTwo = rateIsPowerOfTwo;
  float inverse = rateInverse;
  float sweepPhaseB = sweepPhase, sweepEnvB = sweepEnv;
  SweepTerms terms{lfoValue, envModulation, sweepStale};

  int j = begin;
  while (j < end) {
    const int k = j - front.begin;
    F4 w = front.filtered[k] + feedback;

    // Level limiter over the mean magnitude of the last levelWindow samples.
    const F4 amp = magnitude(w);
    sum = (sum + amp) - load(ring[levelPos]);
    store(ring[levelPos], amp);
    if (++levelPos == window) levelPos = 0;
    const F4 gain = limiterGain(sum, levelWindowInv4);
    w = w * gain;
    // Envelope follower; its sweep term is formed in the clock step, only
    // where it can reach the clock period.
    const float env = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);

    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = w;

    // Sweep and clock period.
    const float phaseBefore = front.phase[k];
    period = samplePeriod(front.depth[k], phaseBefore, env, Sine, Env, periodic, envelope, vco,
                          factor, nominal, terms);
    sweepPhaseB = phaseBefore;
    sweepEnvB = env;
    // While the period stays the same the rate does too; a power-of-two rate
    // makes the divisions by it exact multiplications.
    const DelayTap tap{memL, memR, frames, readPos, writePos, fade, growth, Repeat, y0, y1, y2, y3};
    if (period == lastPeriod && rate == 1.0f && clock == 0.0f) {
      // The steady state at the nominal clock: t0 = 1 - (1 - 0) = 0, the
      // phase reaches exactly 1 and leaves exactly 0 after one write at t = 1.
      tap.write(Cubic(x0, x1, x2, x3).atOne());
    } else {
      const float prevRate = rate;
      float t0;
      if (period == lastPeriod) {
        t0 = powerOfTwo ? 1.0f - (1.0f - clock) : 1.0f - (1.0f - clock) * rate / prevRate;
      } else {
        lastPeriod = period;
        setClockRate(period, rate, powerOfTwo, inverse);
        t0 = 1.0f - (1.0f - clock) * rate / prevRate;
      }
      clock = rate + t0;
      if (clock >= 1.0f)
        clock = tickWrites(tap, Cubic(x0, x1, x2, x3), clock, t0, rate, powerOfTwo, inverse);
    }

    // At a = 0 the interpolation is p1 itself, unless p1 is a zero whose sign
    // the zero terms may change.
    F4 d = readInterpolation(y0, y1, y2, y3, clock);

    // Delays under 3 samples bypass the delay memory.
    if (!Repeat && delayLength < 3.0f) d = w;

    if (delayChangePending) {
      delayChangePending = false;
      delayLength = b.sampleRate * get(delayMs) / 1000.0f;
      int delayFrames = static_cast<int>(delayLength);
      if (delayFrames > frames - 1) delayFrames = frames - 1;
      readPos = writePos - delayFrames;
      if (readPos < 0) readPos += frames;
    }

    // Feedback path with its high cut.
    hiCut = highCut<HiCut>(d, hiCut, c4, cInv4);
    feedback = Repeat ? hiCut : (hiCut * front.feedback[k]) * fbSignB;

    front.delayed[k] = d;

    // Delay-cycle step.
    ++cyclePos;
    bool engagedNow = false;
    // The cycle has cycleLength positions, 0 .. cycleLength - 1, as the block
    // start derives them from the song position; wrapping only above
    // cycleLength would skip every boundary that falls on a block end.
    if (cyclePos >= cycleLength) {
      cyclePos = 0;
      if (!engaged && rptInf) {
        engaged = true;
        fade = kFadeStart;
        engagedNow = true;
      }
    }
    ++j;
    if (engagedNow) break;
  }

  storeHistory(inHistory, x0, x1, x2, x3);
  storeHistory(outHistory, y0, y1, y2, y3);
  store(levelSum, sum);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  levelPosL = levelPosR = levelPos;
  writePosL = writePosR = writePos;
  readPosL = readPosR = readPos;
  b.cyclePos = cyclePos;
  b.peakLevel = peak;
  closeCycleRun(b, cycleStart, j - begin, cyclePos);
  b.repeatEngaged = engaged;
  b.delayChangePending = delayChangePending;
  clockRate = rate;
  rateIsPowerOfTwo = powerOfTwo;
  rateInverse = inverse;
  ratePeriod = lastPeriod;
  b.clockPeriod = period;
  envState = envSt;
  clockPhase = clock;
  b.fadePos = fade;
  delaySamples = delayLength;
  sweepPhase = sweepPhaseB;
  sweepEnv = sweepEnvB;
  sweepStale = terms.stale;
  lfoValue = terms.lfo;
  envModulation = terms.envMod;
  return j;
}

// Samples [begin, end) of the envelope sweep with the feedback amount exactly
// 0 after every sample but the last, repeat not engaged, no delay change
// pending and the delay memory in use; end is at most the sample where repeat
// would engage. The feedback into each later sample is then a signed zero,
// and the magnitude of w is that of the filtered input in every lane, whatever
// the zero's sign: the limiter, the envelope and the clock periods no longer
// wait for the delay memory. They run first for the whole stretch (the powf
// calls overlap); the clock and the delay memory follow, forming w itself
// with the feedback they compute, each step as runSegment does it.
template <bool HiCut, bool Sine>
int DelayEngine::runSplitPasses(Block& b, Front& front, int begin, int end) {
  constexpr int kMax = Front::kLength;
  const int n = end - begin;
  const int k0 = begin - front.begin;

  // Limiter and envelope: the limiter gain and the envelope of each sample.
  F4 gainAt[kMax];
  float envAt[kMax];
  {
    const F4 levelWindowInv4 = b.levelWindowInv4;
    const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv;
    const int window = b.levelWindow;
    LanePair* const ring = levelRing;
    F4 sum = load(levelSum);
    int levelPos = levelPosL;
    float peak = b.peakLevel, envSt = envState;
    F4 feedback = load(feedbackState);
    for (int i = 0; i < n; ++i) {
      const F4 amp = magnitude(front.filtered[k0 + i] + feedback);
      feedback = F4{};
      sum = (sum + amp) - load(ring[levelPos]);
      store(ring[levelPos], amp);
      if (++levelPos == window) levelPos = 0;
      const F4 gain = limiterGain(sum, levelWindowInv4);
      gainAt[i] = gain;
      envAt[i] = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);
    }
    store(levelSum, sum);
    levelPosL = levelPosR = levelPos;
    b.peakLevel = peak;
    envState = envSt;
  }

  // Sweep terms, clock periods and the rates formed from them. Per sample:
  // the rate, the rate before it, the reciprocal for the divisions by a
  // power-of-two rate (0 otherwise), and whether the period kept its bits at
  // a power-of-two rate (t0 is then 1 - (1 - clock)).
  float rateAt[kMax], prevRateAt[kMax], inverseAt[kMax];
  bool sameAt[kMax];
  {
    const float vco = b.vcoBase, factor = b.clockFactor, nominal = b.nominalPeriod;
    const float periodic = b.periodicWeight, envelope = b.envWeight;
    float rate = clockRate, period = b.clockPeriod, lastPeriod = ratePeriod;
    bool powerOfTwo = rateIsPowerOfTwo;
    float inverse = rateInverse;
    SweepTerms terms{lfoValue, envModulation, sweepStale};
    for (int i = 0; i < n; ++i) {
      const float depth = front.depth[k0 + i];
      const float env = envAt[i];
      period = samplePeriod(depth, front.phase[k0 + i], env, Sine, true, periodic, envelope, vco,
                            factor, nominal, terms);
      prevRateAt[i] = rate;
      if (period == lastPeriod) {
        sameAt[i] = powerOfTwo;
      } else {
        lastPeriod = period;
        setClockRate(period, rate, powerOfTwo, inverse);
        sameAt[i] = false;
      }
      rateAt[i] = rate;
      inverseAt[i] = powerOfTwo ? inverse : 0.0f;
    }
    sweepPhase = front.phase[k0 + n - 1];
    sweepEnv = envAt[n - 1];
    sweepStale = terms.stale;
    lfoValue = terms.lfo;
    envModulation = terms.envMod;
    b.clockPeriod = period;
    clockRate = rate;
    rateIsPowerOfTwo = powerOfTwo;
    rateInverse = inverse;
    ratePeriod = lastPeriod;
  }

  // w, clock phase, delay memory, read interpolation, high cut, feedback,
  // delay cycle.
  float* const memL = delayStartL.get();
  float* const memR = delayStartR.get();
  const int frames = b.frames;
  const F4 c4 = b.c4, cInv4 = b.cInv4;
  const float fbSignB = b.fbSign;
  F4 x0 = load(inHistory[0]), x1 = load(inHistory[1]), x2 = load(inHistory[2]),
     x3 = load(inHistory[3]);
  const float growth = b.fadeGrowth;
  const int cycleLength = b.cycleLength;
  const bool rptInf = b.rptInfOn;
  F4 y0 = load(outHistory[0]), y1 = load(outHistory[1]), y2 = load(outHistory[2]),
     y3 = load(outHistory[3]);
  F4 hiCut = load(hiCutState), feedback = load(feedbackState);
  int writePos = writePosL, readPos = readPosL, cyclePos = b.cyclePos;
  const int cycleStart = cyclePos;
  bool engaged = false;
  float clock = clockPhase, fade = b.fadePos;

  const DelayTap tap{memL, memR, frames, readPos, writePos, fade, growth, false, y0, y1, y2, y3};

  for (int i = 0; i < n; ++i) {
    const int k = k0 + i;
    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = (front.filtered[k] + feedback) * gainAt[i];

    const float rate = rateAt[i];
    const float t0 =
        sameAt[i] ? 1.0f - (1.0f - clock) : 1.0f - (1.0f - clock) * rate / prevRateAt[i];
    clock = rate + t0;
    if (clock >= 1.0f) {
      const float inverse = inverseAt[i];
      clock = tickWrites(tap, Cubic(x0, x1, x2, x3), clock, t0, rate, inverse != 0.0f, inverse);
    }

    F4 d = readInterpolation(y0, y1, y2, y3, clock);

    hiCut = highCut<HiCut>(d, hiCut, c4, cInv4);
    feedback = (hiCut * front.feedback[k]) * fbSignB;
    front.delayed[k] = d;

    // Repeat engages at the first wrap, which is the stretch's last sample.
    if (++cyclePos >= cycleLength) {
      cyclePos = 0;
      if (rptInf) {
        engaged = true;
        fade = kFadeStart;
      }
    }
  }

  storeHistory(inHistory, x0, x1, x2, x3);
  storeHistory(outHistory, y0, y1, y2, y3);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  writePosL = writePosR = writePos;
  readPosL = readPosR = readPos;
  closeCycleRun(b, cycleStart, n, cyclePos);
  b.repeatEngaged = engaged;
  clockPhase = clock;
  b.fadePos = fade;
  return end;
}

int DelayEngine::runSplitSegment(Block& b, Front& front, int begin, int end) {
  // A single sample gains nothing from the split.
  constexpr int kMinLength = 2;
  if (!b.env || b.repeatEngaged || b.delayChangePending || !(delaySamples >= 3.0f)) return begin;
  const int k0 = begin - front.begin;
  // Without a sweep the powf calls are skipped and the loop is short already.
  if (!(std::fabs(front.depth[k0]) >= kNegligibleSweep)) return begin;
  int stop = end;
  if (b.rptInfOn) {
    const int toWrap = b.cycleLength - b.cyclePos;
    if (toWrap < stop - begin) stop = begin + (toWrap > 1 ? toWrap : 1);
  }
  for (int j = begin + 1; j < stop; ++j) {
    const int k = j - front.begin;
    if (front.feedback[k - 1] != 0.0f) {
      stop = j;
      break;
    }
  }
  if (stop - begin < kMinLength) return begin;
  switch ((b.hiCutOn ? 2 : 0) + (b.sine ? 1 : 0)) {
    case 0: return runSplitPasses<false, false>(b, front, begin, stop);
    case 1: return runSplitPasses<false, true>(b, front, begin, stop);
    case 2: return runSplitPasses<true, false>(b, front, begin, stop);
    default: return runSplitPasses<true, true>(b, front, begin, stop);
  }
}

namespace {

// Catmull-Rom interpolation of four successive samples of one channel at
// once, lane n for the sample n of the run; the same operations in the same
// order as Cubic, so every lane rounds as the pair version does.
struct CubicRun {
  F4 twoP1, c1, c2, c3;
  CubicRun(F4 p0, F4 p1, F4 p2, F4 p3)
      : twoP1(splat(2.0f) * p1),
        c1(p2 - p0),
        c2(splat(2.0f) * p0 - splat(5.0f) * p1 + splat(4.0f) * p2 - p3),
        c3(p3 - splat(3.0f) * p2 + splat(3.0f) * p1 - p0) {}
  F4 atOne() const {
    F4 sum = twoP1 + c1;
    sum = sum + c2;
    sum = sum + c3;
    return splat(0.5f) * sum;
  }
  F4 at(float s) const {
    const float s2 = s * s;
    const float s3 = s2 * s;
    F4 sum = twoP1 + c1 * s;
    sum = sum + c2 * s2;
    sum = sum + c3 * s3;
    return splat(0.5f) * sum;
  }
};

// The same for one sample of one channel.
struct CubicOne {
  float twoP1, c1, c2, c3;
  CubicOne(float p0, float p1, float p2, float p3)
      : twoP1(2.0f * p1),
        c1(p2 - p0),
        c2(2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3),
        c3(p3 - 3.0f * p2 + 3.0f * p1 - p0) {}
  float atOne() const { return 0.5f * (((twoP1 + c1) + c2) + c3); }
  float at(float s) const {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return 0.5f * (((twoP1 + c1 * s) + c2 * s2) + c3 * s3);
  }
};


// Ticks per sample of a steady clock; kHalfTick is one tick every second
// sample (the doubled delay at the nominal clock).
constexpr int kHalfTick = 0;

// The delay-memory writes of a steady stretch for one channel: w holds the
// write-interpolation inputs, the three before the stretch first; sample n
// writes Ticks values at t = 1/Ticks .. 1, each mixed with the value at the
// read position as the fade prescribes. At the half rate every second sample
// from the first writes one value at t = 1; count is then the number of
// writes.
template <int Ticks>
void writeSteadyRun(const float* w, int count, const float* readAt, float* writeAt, float keep,
                    float fade) {
  static_assert(Ticks == 1 || Ticks == 2 || Ticks == kHalfTick);
  const F4 keep4 = splat(keep), fade4 = splat(fade);
  int n = 0;
  if (Ticks == kHalfTick) {
    // Every second sample: lanes 0 and 2 of two runs of four.
    const auto evens = [](const float* p) {
      return __builtin_shuffle(loadRun(p), loadRun(p + 4), I4{0, 2, 4, 6});
    };
    for (; n + 4 <= count; n += 4) {
      const float* at = w + 2 * n;
      const CubicRun cubic(evens(at), evens(at + 1), evens(at + 2), evens(at + 3));
      storeRun(writeAt + n, keep4 * loadRun(readAt + n) + fade4 * cubic.atOne());
    }
    for (; n < count; ++n) {
      const float* at = w + 2 * n;
      writeAt[n] = keep * readAt[n] + fade * CubicOne(at[0], at[1], at[2], at[3]).atOne();
    }
    return;
  }
  for (; n + 4 <= count; n += 4) {
    const CubicRun cubic(loadRun(w + n), loadRun(w + n + 1), loadRun(w + n + 2),
                         loadRun(w + n + 3));
    if (Ticks == 1) {
      const F4 r = loadRun(readAt + n);
      storeRun(writeAt + n, keep4 * r + fade4 * cubic.atOne());
    } else {
      const F4 half = cubic.at(0.5f), one = cubic.atOne();
      const F4 first = __builtin_shuffle(half, one, I4{0, 4, 1, 5});
      const F4 second = __builtin_shuffle(half, one, I4{2, 6, 3, 7});
      const F4 r0 = loadRun(readAt + 2 * n), r1 = loadRun(readAt + 2 * n + 4);
      storeRun(writeAt + 2 * n, keep4 * r0 + fade4 * first);
      storeRun(writeAt + 2 * n + 4, keep4 * r1 + fade4 * second);
    }
  }
  for (; n < count; ++n) {
    const CubicOne cubic(w[n], w[n + 1], w[n + 2], w[n + 3]);
    if (Ticks == 1) {
      writeAt[n] = keep * readAt[n] + fade * cubic.atOne();
    } else {
      const float half = cubic.at(0.5f), one = cubic.atOne();
      const float r0 = readAt[2 * n], r1 = readAt[2 * n + 1];
      writeAt[2 * n] = keep * r0 + fade * half;
      writeAt[2 * n + 1] = keep * r1 + fade * one;
    }
  }
}

}  // namespace

int DelayEngine::runSteadySegment(Block& b, Front& front, int begin, int end) {
  if (b.repeatEngaged || b.delayChangePending || b.fadePos != 1.0f) return begin;
  if (!(delaySamples >= 3.0f)) return begin;
  // The period every sample forms while the sweep cannot reach it.
  if (limitClockPeriod(b.vcoBase * b.clockFactor) != ratePeriod) return begin;
  if (clockRate == 0.5f && rateIsPowerOfTwo && rateInverse == 2.0f &&
      (clockPhase == 0.0f || clockPhase == 0.5f))
    return b.hiCutOn ? runSteadySegment<kHalfTick, true>(b, front, begin, end)
                     : runSteadySegment<kHalfTick, false>(b, front, begin, end);
  if (clockPhase != 0.0f) return begin;
  if (clockRate == 1.0f)
    return b.hiCutOn ? runSteadySegment<1, true>(b, front, begin, end)
                     : runSteadySegment<1, false>(b, front, begin, end);
  if (clockRate == 2.0f && rateIsPowerOfTwo && rateInverse == 0.5f)
    return b.hiCutOn ? runSteadySegment<2, true>(b, front, begin, end)
                     : runSteadySegment<2, false>(b, front, begin, end);
  return begin;
}

template <int Ticks, bool HiCut>
int DelayEngine::runSteadySegment(Block& b, Front& front, int begin, int end) {
  float* const memL = delayStartL.get();
  float* const memR = delayStartR.get();
  const int frames = b.frames;
  const int readStart = readPosL, writeStart = writePosL;
  int distance = writeStart - readStart;
  if (distance < 0) distance += frames;

  // The samples the stretch may take: neither position wraps inside it, the
  // memory it reads was written before it, and infinite repeat, when armed,
  // can engage only at its last sample.
  constexpr int kPerSample = Ticks == kHalfTick ? 1 : Ticks;  // at most
  int count = end - begin;
  const auto limit = [&count](int n) { count = n < count ? n : count; };
  limit((frames - readStart) / kPerSample);
  limit((frames - writeStart) / kPerSample);
  limit(distance / kPerSample);
  const int cycleLength = b.cycleLength, cycleStart = b.cyclePos;
  if (b.rptInfOn) limit(cycleLength - cycleStart > 1 ? cycleLength - cycleStart : 1);
  if (count <= 0) return begin;

  // The sweep cannot reach the clock when |depth| * (1.5 + env) stays under
  // kNegligibleSweep in every sample. The envelope is not known yet: a
  // stretch whose depth alone fails is left to runSegment at once, the rest
  // is checked against the largest envelope after the pass, before anything
  // is kept.
  const int k0 = begin - front.begin;
  float depthBound = 0.0f;
  for (int n = 0; n < count; ++n) {
    const float a = std::fabs(front.depth[k0 + n]);
    depthBound = a > depthBound ? a : depthBound;
  }
  if (depthBound * 1.5f >= kNegligibleSweep) return begin;

  // The ticks of the stretch: Ticks per sample, or at the half rate one in
  // every second sample, from the first sample that starts at phase 0.5.
  // The values the read position gives at ticks -4 .. ticks - 1 come side by
  // side; the read history holds the four before the stretch. A zero whose
  // sign the read interpolation may change is rare: the pass looks for one
  // only where the stretch has any zero at all.
  const int firstTick = Ticks == kHalfTick && clockPhase == 0.0f ? 1 : 0;
  const int ticks = Ticks == kHalfTick ? (count - firstTick + 1) / 2 : Ticks * count;
  alignas(16) float reads[2 * (4 + 2 * Front::kLength)];
  for (int i = 0; i < 4; ++i) {
    reads[2 * i] = outHistory[i].v[0];
    reads[2 * i + 1] = outHistory[i].v[1];
  }
  I4 zeros = {};
  {
    const float* l = memL + readStart;
    const float* r = memR + readStart;
    float* out = reads + 8;
    int i = 0;
    for (; i + 4 <= ticks; i += 4) {
      const F4 vl = loadRun(l + i), vr = loadRun(r + i);
      zeros |= (vl == F4{}) | (vr == F4{});
      storeRun(out + 2 * i, __builtin_shuffle(vl, vr, I4{0, 4, 1, 5}));
      storeRun(out + 2 * i + 4, __builtin_shuffle(vl, vr, I4{2, 6, 3, 7}));
    }
    for (; i < ticks; ++i) {
      out[2 * i] = l[i];
      out[2 * i + 1] = r[i];
      if (l[i] == 0.0f || r[i] == 0.0f) zeros[0] = -1;
    }
    for (int h = 0; h < 8; ++h)
      if (reads[h] == 0.0f) zeros[0] = -1;
  }
  const bool anyZero = __builtin_ia32_movmskps((F4)zeros) != 0;
  const auto readValue = [&reads](int i) { return loadPair(reads + 2 * (i + 4)); };

  const F4 c4 = b.c4, cInv4 = b.cInv4, levelWindowInv4 = b.levelWindowInv4;
  const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv;
  const int window = b.levelWindow;
  // The feedback sign is exactly +1 or -1: its product is the value itself
  // or its negation.
  const I4 fbSignBits = b.fbSign < 0.0f ? I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN} : I4{};
  F4 sum = load(levelSum), hiCut = load(hiCutState), feedback = load(feedbackState);
  float peak = b.peakLevel, envSt = envState, envMax = 0.0f, env = 0.0f;

  // The limiter ring as a run: amps[n] is the level the sample n takes out of
  // the window sum, the one window samples before it.
  const int levelStart = levelPosL;
  F4 amps[16 + Front::kLength];
  for (int i = 0; i < window; ++i) {
    const int slot = levelStart + i < window ? levelStart + i : levelStart + i - window;
    amps[i] = load(levelRing[slot]);
  }

  // The write-interpolation inputs per channel, the three kept from before,
  // and room for the runs of the half rate to read past the last.
  alignas(16) float wL[Front::kLength + 11], wR[Front::kLength + 11];
  for (int i = 0; i < 3; ++i) {
    wL[i] = inHistory[i + 1].v[0];
    wR[i] = inHistory[i + 1].v[1];
  }

  for (int n = 0; n < count; ++n) {
    const int k = k0 + n;
    F4 w = front.filtered[k] + feedback;

    // Level limiter and envelope follower, as in runSegment.
    const F4 amp = magnitude(w);
    sum = (sum + amp) - amps[n];
    amps[n + window] = amp;
    const F4 gain = limiterGain(sum, levelWindowInv4);
    w = w * gain;
    env = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);
    envMax = env > envMax ? env : envMax;
    wL[n + 3] = w[0];
    wR[n + 3] = w[1];

    F4 d;
    if (Ticks == kHalfTick && ((n - firstTick) & 1) != 0) {
      // No tick: the phase stands at 0.5 among the newest read values.
      const int last = (n - firstTick + 2) / 2 - 1;
      d = Cubic(readValue(last - 3), readValue(last - 2), readValue(last - 1), readValue(last))
              .at(0.5f);
    } else {
      // The sample ends at phase 0: the read interpolation is the second
      // newest read value, unless that is a zero whose sign the other terms
      // may change.
      const int last = Ticks == kHalfTick ? (n - firstTick) / 2 : Ticks * (n + 1) - 1;
      d = readValue(last - 2);
      if (anyZero && channelMask(d != F4{}) != 3)
        d = Cubic(readValue(last - 3), d, readValue(last - 1), readValue(last)).at(0.0f);
    }

    hiCut = highCut<HiCut>(d, hiCut, c4, cInv4);
    feedback = (F4)((I4)(hiCut * front.feedback[k]) ^ fbSignBits);
    front.delayed[k] = d;
  }
  // Nothing is kept when the sweep reaches the clock somewhere after all.
  if (depthBound * (1.5f + envMax) >= kNegligibleSweep) return begin;

  for (int i = 0; i < 4; ++i) store(outHistory[i], readValue(ticks - 4 + i));
  for (int i = 0; i < 4; ++i) store(inHistory[i], pair(wL[count - 1 + i], wR[count - 1 + i]));
  int levelPos = levelStart + count % window;
  if (levelPos >= window) levelPos -= window;
  for (int i = 0; i < window; ++i) {
    const int slot = levelPos + i < window ? levelPos + i : levelPos + i - window;
    store(levelRing[slot], amps[count + i]);
  }

  const float fade = b.fadePos, keep = 1.0f - fade;
  if (Ticks == kHalfTick) {
    for (int i = count + 3; i < count + 11; ++i) wL[i] = wR[i] = 0.0f;
    writeSteadyRun<Ticks>(wL + firstTick, ticks, memL + readStart, memL + writeStart, keep, fade);
    writeSteadyRun<Ticks>(wR + firstTick, ticks, memR + readStart, memR + writeStart, keep, fade);
    clockPhase = (count - 1 - firstTick) % 2 == 0 ? 0.0f : 0.5f;
  } else {
    writeSteadyRun<Ticks>(wL, count, memL + readStart, memL + writeStart, keep, fade);
    writeSteadyRun<Ticks>(wR, count, memR + readStart, memR + writeStart, keep, fade);
  }

  int readPos = readStart + ticks, writePos = writeStart + ticks;
  if (readPos == frames) readPos = 0;
  if (writePos == frames) writePos = 0;
  readPosL = readPosR = readPos;
  writePosL = writePosR = writePos;

  // Delay-cycle steps; when repeat is armed only the last sample can wrap.
  int cyclePos = cycleStart;
  bool engagedNow = false;
  if (cyclePos + count < cycleLength) {
    cyclePos += count;
  } else {
    for (int s = 0; s < count; ++s)
      if (++cyclePos >= cycleLength) {
        cyclePos = 0;
        if (b.rptInfOn) engagedNow = true;
      }
  }
  closeCycleRun(b, cycleStart, count, cyclePos);
  if (engagedNow) {
    b.repeatEngaged = true;
    b.fadePos = kFadeStart;
  }

  store(levelSum, sum);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  levelPosL = levelPosR = levelPos;
  b.peakLevel = peak;
  b.clockPeriod = ratePeriod;
  envState = envSt;
  sweepPhase = front.phase[k0 + count - 1];
  sweepEnv = env;
  sweepStale = true;
  return begin + count;
}

[[gnu::always_inline]] inline void DelayEngine::writeOutput(const Block& b, const Front& front,
                                                           const float* inL, const float* inR,
                                                           float* outL, float* outR, int begin,
                                                           int end) {
  if (b.powerOn) {
    for (int j = begin, k = 0; j < end; ++j, ++k) {
      const F4 y = front.dry[k] * front.gained[k] + front.wet[k] * front.delayed[k];
      if (outR) {
        outL[j] = y[0];
        outR[j] = y[1];
      } else {
        outL[j] = 0.5f * (y[0] + y[1]);
      }
    }
    return;
  }
  // Power off passes the input, non-finite and absurd samples as silence.
  for (int j = begin; j < end; ++j) {
    const F4 raw = pair(inL[j], inR[j]);
    const F4 in = (F4)((I4)raw & (magnitude(raw) <= kInputLimit4));
    if (outR) {
      outL[j] = in[0];
      outR[j] = in[1];
    } else {
      outL[j] = 0.5f * (in[0] + in[1]);
    }
  }
}

// The stages of runFrontStretch, runSegment and writeOutput for the single frame,
// in the same arithmetic. Each state value is read where it is first needed
// and written back as soon as it is final, and values that only the end of
// the frame needs are formed there, so that few values are live at once and
// none is copied through the front or the block.
template <bool Handover>
[[gnu::always_inline]] inline void DelayEngine::runFrame(const Block& b, const F4 raw,
                                                       float* outL, float* outR, int cyclePos,
                                                       float fade, const bool repeat,
                                                       const Requests& h) {
  const auto flushFrame = [&b](F4 v) {
    const F4 up = v + b.tiny4;
    return up - b.tiny4;
  };
  // Input gain, with the denormal offset whose sign flips every sample.
  const float o = -denormalOffset;
  denormalOffset = o;
  const F4 in = (F4)((I4)raw & (channelMagnitude(raw) <= kInputLimit4));
  const F4 smoothedBefore = {inputGain, outputGain, mixSmoothed, depthSmoothed};
  const F4 x = in * smoothedBefore[0] + o;

  // Anti-aliasing low-pass: two sections per channel.
  const FilterCoefs4& c = b.lpf4;
  const F4 p1 = load(lpf1[0]), p2 = load(lpf1[1]), q1 = load(lpf1[2]), q2 = load(lpf1[3]);
  const F4 f1 = c.b0 * x + c.b1 * p1 + c.b2 * p2 - c.a1 * q1 - c.a2 * q2;
  const F4 s1 = flushFrame(f1);
  // The second section's inputs are the first one's outputs: its x1 and x2
  // are the first section's y1 and y2.
  const F4 u1 = q1, u2 = q2, v1 = load(lpf2[2]), v2 = load(lpf2[3]);
  const F4 filtered = c.b0 * f1 + c.b1 * u1 + c.b2 * u2 - c.a1 * v1 - c.a2 * v2;
  store(lpf1[0], x);
  store(lpf1[1], p1);
  store(lpf1[2], s1);
  store(lpf1[3], q1);
  store(lpf2[0], s1);
  store(lpf2[1], u1);
  store(lpf2[2], flushFrame(filtered));
  store(lpf2[3], v1);

  // 30 Hz smoothers; the feedback amount and the gains are formed where they
  // are used.
  const F4 smoothed = (b.targetTerms4 + b.a4 * smoothedBefore) + o;
  inputGain = smoothed[0];
  outputGain = smoothed[1];
  mixSmoothed = smoothed[2];
  depthSmoothed = smoothed[3];

  // Sweep phase; the clock step takes the phase before the advance.
  const float phaseBefore = lfoPhase;
  float phase = phaseBefore + b.lfoIncrement;
  if (phase >= kPi) [[unlikely]] phase = phase - kTwoPi;
  lfoPhase = phase;
  lastPhase = phase;

  // Level limiter over the ring sum rebuilt for the block.
  F4 w = filtered + load(feedbackState);
  const F4 amp = channelMagnitude(w);
  int levelPos = levelPosL;
  const F4 sum = (ringSum(levelRing, levelWindow) + amp) - load(levelRing[levelPos]);
  store(levelRing[levelPos], amp);
  store(levelSum, sum);
  if (++levelPos == b.levelWindow) levelPos = 0;
  levelPosL = levelPosR = levelPos;
  const F4 gain = limiterGain(sum, b.levelWindowInv4);
  w = w * gain;

  float peak = Handover && h.peakReset ? 0.0f : get(peakLevel);
  const float env = followLevel(gain, amp, b.envCoef, b.envCoefInv, envState, peak);
  put(peakLevel, peak);

  // Sweep and clock period; a negligible sweep leaves its terms stale.
  float period = b.nominalPeriod;
  const float depth = smoothed[3];
  if (std::fabs(depth) * (1.5f + env) >= kNegligibleSweep) {
    SweepTerms terms{};
    period = samplePeriod(depth, phaseBefore, env, b.sine, b.env, b.periodicWeight, b.envWeight,
                          b.vcoBase, b.clockFactor, b.nominalPeriod, terms);
    lfoValue = terms.lfo;
    envModulation = terms.envMod;
    sweepStale = terms.stale;
  } else {
    sweepStale = true;
  }
  sweepPhase = phaseBefore;
  sweepEnv = env;
  put(clockPeriod, period);

  const F4 x0 = load(inHistory[1]), x1 = load(inHistory[2]), x2 = load(inHistory[3]), x3 = w;
  storeHistory(inHistory, x0, x1, x2, x3);

  float* const memL = delayStartL.get();
  float* const memR = delayStartR.get();
  const int frames = b.frames;
  int writePos = writePosL, readPos = readPosL;
  F4 y0 = load(outHistory[0]), y1 = load(outHistory[1]), y2 = load(outHistory[2]),
     y3 = load(outHistory[3]);
  const float growth = b.fadeGrowth;
  const DelayTap tap{memL, memR, frames, readPos, writePos, fade, growth, repeat, y0, y1, y2, y3};

  // The steady state at the nominal clock: the period is the one the rate
  // was formed from (periods are never NaN or zero, so equal bits are equal
  // values), the rate is exactly 1 and the phase a zero; the phase then
  // stays that zero.
  float clock = clockPhase;
  const float rate = clockRate;
  bool zeroPhase;
  if (floatBits(period) == floatBits(ratePeriod) && floatBits(rate) == floatBits(1.0f) &&
      (floatBits(clock) << 1) == 0) [[likely]] {
    tap.write(Cubic(x0, x1, x2, x3).atOne());
    zeroPhase = true;
  } else {
    float newRate = rate, t0;
    bool powerOfTwo = rateIsPowerOfTwo;
    float inverse = rateInverse;
    if (period == ratePeriod) {
      t0 = powerOfTwo ? 1.0f - (1.0f - clock) : 1.0f - (1.0f - clock) * rate / rate;
    } else {
      ratePeriod = period;
      setClockRate(period, newRate, powerOfTwo, inverse);
      t0 = 1.0f - (1.0f - clock) * newRate / rate;
      clockRate = newRate;
      rateIsPowerOfTwo = powerOfTwo;
      rateInverse = inverse;
    }
    clock = newRate + t0;
    if (clock >= 1.0f)
      clock = tickWrites(tap, Cubic(x0, x1, x2, x3), clock, t0, newRate, powerOfTwo, inverse);
    clockPhase = clock;
    zeroPhase = clock == 0.0f;
  }
  storeHistory(outHistory, y0, y1, y2, y3);

  // At a = 0 the interpolation is p1 itself, unless p1 is a zero whose sign
  // the zero terms may change; at a = +0 the powers of a are +0 as well.
  F4 d;
  if (zeroPhase && channelMask(y1 != F4{}) == 3)
    d = y1;
  else if (floatBits(clock) == 0)
    d = Cubic(y0, y1, y2, y3).atZero();
  else
    d = Cubic(y0, y1, y2, y3).at(clock);

  // Delays under 3 samples bypass the delay memory.
  if (!repeat && delaySamples < 3.0f) d = w;

  if (Handover && h.delayChange) [[unlikely]] {
    const float delayLength = b.sampleRate * get(delayMs) / 1000.0f;
    delaySamples = delayLength;
    int delayFrames = static_cast<int>(delayLength);
    if (delayFrames > frames - 1) delayFrames = frames - 1;
    readPos = writePos - delayFrames;
    if (readPos < 0) readPos += frames;
  }
  writePosL = writePosR = writePos;
  readPosL = readPosR = readPos;

  // Feedback path with its high cut, and the feedback amount's smoother.
  F4 hiCut;
  if (b.hiCutOn)
    hiCut = d * b.cInv4 + load(hiCutState) * b.c4;
  else
    hiCut = d;
  hiCut = flushFrame(hiCut);
  store(hiCutState, hiCut);
  float fbAmount = b.feedbackTerm + b.a * feedbackSmoothed;
  if (std::fabs(fbAmount) < kFeedbackSnap) fbAmount = 0.0f;
  feedbackSmoothed = fbAmount;
  store(feedbackState, repeat ? hiCut : (hiCut * fbAmount) * b.fbSign4);

  // Delay-cycle step. A position is near a boundary when it is under
  // boundary or above cycleLength - boundary; the frame's own position, the
  // one after its wrap and the one the next block starts from are tested.
  // Without a wrap the frame's position p is the one after the step, and p
  // or p + 1 is near when p < boundary or p >= cycleLength - boundary (the
  // spans of the quotients test both in one comparison each). A wrap is near
  // itself: 0 lies under boundary, which is at least 100.
  const BlockQuotients& q = oneFrameQuotients;
  const int cycleNext = cyclePos + 1;
  bool engaged = repeat;
  bool flag = Handover && h.cycleClear ? false : get(cycleIndicator);
  if (cycleNext < q.cycleLength) [[likely]] {
    const unsigned fromBoundary = static_cast<unsigned>(cycleNext - b.boundaryWindow);
    nearBoundary = fromBoundary >= q.nearSpan;
    flag = flag || fromBoundary >= q.flagSpan;
  } else {
    if (!engaged && b.rptInfOn) {
      engaged = true;
      fade = kFadeStart;
    }
    nearBoundary = true;
    flag = true;
  }
  put(repeatEngaged, engaged);
  put(fadePos, fade);
  put(cycleIndicator, flag);

  // The output: dry and wet gains from the smoothed mix and output gain,
  // read back from the fields (as the gained input from the filter's
  // history) rather than kept across the frame.
  const float outGain = outputGain;
  const float wet = flush(mixSmoothed * outGain);
  const float dry = outGain - wet;
  const float wetG = wet * b.dlySign;
  dryGain = dry;
  wetGain = wetG;
  if (b.powerOn) {
    const F4 y = dry * load(lpf1[0]) + wetG * d;
    if (outR) {
      outL[0] = y[0];
      outR[0] = y[1];
    } else {
      outL[0] = 0.5f * (y[0] + y[1]);
    }
  } else {
    // Power off passes the input, non-finite and absurd samples as silence.
    if (outR) {
      outL[0] = in[0];
      outR[0] = in[1];
    } else {
      outL[0] = 0.5f * (in[0] + in[1]);
    }
  }
}

int DelayEngine::runSegment(Block& b, Front& front, int begin, int end) {
#define QUELTA_SEGMENT(n) \
  case n:                 \
    return runSegment<(n & 8) != 0, (n & 4) != 0, (n & 2) != 0, (n & 1) != 0>(b, front, begin, end);
  switch ((b.repeatEngaged ? 8 : 0) + b.segmentSwitches) {
    QUELTA_SEGMENT(0) QUELTA_SEGMENT(1) QUELTA_SEGMENT(2) QUELTA_SEGMENT(3)
    QUELTA_SEGMENT(4) QUELTA_SEGMENT(5) QUELTA_SEGMENT(6) QUELTA_SEGMENT(7)
    QUELTA_SEGMENT(8) QUELTA_SEGMENT(9) QUELTA_SEGMENT(10) QUELTA_SEGMENT(11)
    QUELTA_SEGMENT(12) QUELTA_SEGMENT(13) QUELTA_SEGMENT(14)
    default:
      QUELTA_SEGMENT(15)
  }
#undef QUELTA_SEGMENT
}

// The block constants from the settings; rare, so kept out of the block's
// own code.
[[gnu::noinline]] void DelayEngine::rebuildBlock(float sr) {
  Block& b = *block;
  b.a = smoothCoef;
  b.aInv = smoothCoefInv;
  b.c = hiCutCoef;
  b.cInv = hiCutCoefInv;
  b.envCoef = envCoef;
  b.envCoefInv = envCoefInv;
  b.levelWindow = levelWindow;
  b.levelWindowInv = 1.0f / static_cast<float>(levelWindow);  // a power of two: exact
  b.lpf = FilterCoefs{get(lpfA1), get(lpfA2), get(lpfB0), get(lpfB1), get(lpfB2)};
  b.inputGainTarget = get(inputGainTarget);
  b.outputGainTarget = get(outputGainTarget);
  b.mixValue = get(mixValue);
  b.feedbackValue = get(feedbackValue);
  b.depthValue = get(depthValue);
  b.dlySign = get(dlySign);
  b.fbSign = get(fbSign);
  b.vcoBase = get(vcoBase);
  b.clockFactor = get(clockFactor);
  b.periodicWeight = get(periodicWeight);
  b.envWeight = get(envWeight);
  b.lfoIncrement = get(lfoIncrement);
  b.fadeGrowth = fadeGrowth;
  b.sampleRate = sr;
  b.boundaryWindow = boundaryWindow;
  b.frames = bufferFrames;
  b.rptInfOn = get(rptInfOn) != 0;
  b.powerOn = get(powerOn) != 0;
  b.sine = get(squareWave) == 0;
  b.hiCutOn = get(hiCutOn) != 0;
  b.env = b.envWeight != 0.0f;
  b.segmentSwitches = (b.hiCutOn ? 4 : 0) + (b.sine ? 2 : 0) + (b.env ? 1 : 0);
  b.lpf4 = FilterCoefs4(b.lpf);
  b.a4 = splat(b.a);
  b.aInv4 = splat(b.aInv);
  b.c4 = splat(b.c);
  b.cInv4 = splat(b.cInv);
  b.levelWindowInv4 = splat(b.levelWindowInv);
  b.fbSign4 = splat(b.fbSign);
  b.targets4 = F4{b.inputGainTarget, b.outputGainTarget, b.mixValue, b.depthValue};
  b.tiny4 = kTiny4;
  b.targetTerms4 = b.aInv4 * b.targets4;
  b.feedbackTerm = b.aInv * b.feedbackValue;
  b.nominalPeriod = limitClockPeriod(b.vcoBase * b.clockFactor);
}

// The host's tempo answer: a non-finite tempo keeps the old one. Returns
// whether the tempo moved.
[[gnu::always_inline]] inline bool DelayEngine::takeHostTempo(double hostTempo) {
  if (!std::isfinite(hostTempo)) return false;
  const float old = get(tempo);
  double t = hostTempo;
  t = t < 40.0 ? 40.0 : (t > 400.0 ? 400.0 : t);
  put(tempo, static_cast<float>(t));
  if (get(tempo) == old) return false;
  if (get(clockModeOn)) updateSyncedDelay();
  return true;
}

// The quotients of a block of sampleFrames frames from the tempo, delay time
// and sample rate now.
void DelayEngine::formQuotients(BlockQuotients& q, int sampleFrames) {
  const float tp = get(tempo), ms = get(delayMs), sr = get(sampleRate);
  q.tempo = floatBits(tp);
  q.ms = floatBits(ms);
  q.frames = sampleFrames;
  q.tempoValue = tp;
  q.rate = sr;
  q.beatStep = tp * static_cast<float>(sampleFrames) / (sr * 60.0f);
  q.cycleBeats = tp * ms / 60000.0f;
  q.cycleLength = static_cast<int>(sr * ms / 1000.0f);
  const int late = q.cycleLength - boundaryWindow;
  q.nearSpan = late >= boundaryWindow ? static_cast<unsigned>(late - boundaryWindow) + 1 : 0;
  q.flagSpan = late >= boundaryWindow ? static_cast<unsigned>(late - boundaryWindow) : 0;
}

// The song position (a non-finite or absurd one counts as absent, as does
// none) and the block's first position i in the delay cycle, in samples.
[[gnu::always_inline]] inline int DelayEngine::cyclePosition(const BlockQuotients& q,
                                                            double hostPpqPos) {
  if (std::fabs(hostPpqPos) <= kMaxSongPosition)  // false for NaN and infinities
    beatPosition = static_cast<float>(hostPpqPos);
  else
    beatPosition = q.beatStep + beatPosition;
  const float cycleBeats = q.cycleBeats;
  if (cycleBeats == 0.0f) return 0;
  const float whole = truncateMagnitude(beatPosition / cycleBeats);
  const float inCycle = beatPosition - cycleBeats * whole;
  return truncateClamped(q.rate * inCycle * 60.0f / q.tempoValue);
}

// A block of one frame: the block start and the frame, in a function of its
// own that process() passes the block on to before anything for longer
// blocks is set up. While neither the settings nor a request nor the tempo
// has changed since the last block of one frame, the frame has no request to
// consume and its block constants and quotients stand: every change of the
// tempo or the delay time raises the settings count.
[[gnu::noinline]] void DelayEngine::blockOfOneFrame(const float* inL, const float* inR,
                                                    float* outL, float* outR, double hostTempo,
                                                    double hostPpqPos) {
  if (!inL || !outL) [[unlikely]] {
    runBlock(inL, inR, outL, outR, 0, hostTempo, hostPpqPos);
    return;
  }
  const F4 in = loadPair(inL, inR);
  const bool tempoMoved = takeHostTempo(hostTempo);
  const unsigned generation = settingsGeneration.load(std::memory_order_acquire);
  if (generation != oneFrameGeneration || tempoMoved) [[unlikely]] {
    changedBlockOfOneFrame(in, outL, outR, hostPpqPos, generation);
    return;
  }
  const int cyclePos = cyclePosition(oneFrameQuotients, hostPpqPos);
  runFrame<false>(*block, in, outL, outR, cyclePos, get(fadePos), get(repeatEngaged),
                  Requests{});
  put(monitorPhase, lastPhase);
}

// The frame after a change: the requests are taken (each sees the values
// raised with it), then the block constants and the quotients are formed
// anew from the settings. A repeat switch hands over its state through its
// request.
[[gnu::noinline]] void DelayEngine::changedBlockOfOneFrame(const F4 in, float* outL, float* outR,
                                                           double hostPpqPos,
                                                           unsigned generation) {
  oneFrameGeneration = blockGeneration = generation;
  Requests h;
  h.peakReset = take(peakResetRequest);
  h.cycleClear = take(cycleIndicatorClear);
  h.delayChange = take(delayChanged);
  const int repeatSwitch = take(repeatRequest);
  rebuildBlock(get(sampleRate));
  formQuotients(oneFrameQuotients, 1);
  const int cyclePos = cyclePosition(oneFrameQuotients, hostPpqPos);
  const bool engaged = repeatSwitch ? repeatSwitch == 2 : get(repeatEngaged);
  const float fade = repeatSwitch ? kFadeStart : get(fadePos);
  runFrame<true>(*block, in, outL, outR, cyclePos, fade, engaged, h);
  put(monitorPhase, lastPhase);
}

// Any other block: the stretches of the front and the segments.
[[gnu::noinline]] void DelayEngine::runBlock(const float* inL, const float* inR, float* outL,
                                             float* outR, int sampleFrames, double hostTempo,
                                             double hostPpqPos) {
  if (!inL || !outL || sampleFrames < 0) sampleFrames = 0;

  // The ring sums are rebuilt at every block start (a block of one frame
  // rebuilds them where it uses them).
  store(levelSum, ringSum(levelRing, levelWindow));

  takeHostTempo(hostTempo);
  BlockQuotients& q = quotients;
  if (floatBits(get(tempo)) != q.tempo || floatBits(get(delayMs)) != q.ms ||
      sampleFrames != q.frames)
    formQuotients(q, sampleFrames);
  const float sr = q.rate;
  const int cycleLength = q.cycleLength;
  int cyclePos = cyclePosition(q, hostPpqPos);

  bool cycleFlag = get(cycleIndicator);
  if (sampleFrames > 0) {
    Block& b = *block;
    // A repeat switch hands over its state through the request; the block
    // constants (rptInfOn among them) are then rebuilt from what it wrote,
    // even when the settings count was read before the switch bumped it.
    const int repeatSwitch = take(repeatRequest);
    const unsigned generation = settingsGeneration.load(std::memory_order_acquire);
    if (generation != blockGeneration || repeatSwitch) {
      blockGeneration = generation;
      rebuildBlock(sr);
    }
    b.cycleLength = cycleLength;
    b.cyclePos = cyclePos;
    b.peakLevel = take(peakResetRequest) ? 0.0f : get(peakLevel);
    b.cycleIndicator = take(cycleIndicatorClear) ? false : cycleFlag;
    b.repeatEngaged = get(repeatEngaged);
    b.fadePos = get(fadePos);
    if (const int request = repeatSwitch) {
      b.fadePos = kFadeStart;
      b.repeatEngaged = request == 2;
    }
    b.delayChangePending = take(delayChanged);
    b.clockPeriod = get(clockPeriod);

    Front front;
    for (int begin = 0; begin < sampleFrames; begin += Front::kLength) {
      const int end =
          sampleFrames - begin > Front::kLength ? begin + Front::kLength : sampleFrames;
      runFrontStretch(b, inL, inR, begin, end, front);
      int j = begin;
      while (j < end) {
        int next = runSteadySegment(b, front, j, end);
        if (next == j) next = runSplitSegment(b, front, j, end);
        j = next > j ? next : runSegment(b, front, j, end);
      }
      writeOutput(b, front, inL, inR, outL, outR, begin, end);
    }

    cyclePos = b.cyclePos;
    put(peakLevel, b.peakLevel);
    cycleFlag = b.cycleIndicator;
    put(repeatEngaged, b.repeatEngaged);
    put(fadePos, b.fadePos);
    put(clockPeriod, b.clockPeriod);
  }

  // Block close.
  if (cyclePos + 1 < boundaryWindow || cyclePos + 1 > cycleLength - boundaryWindow)
    cycleFlag = true;
  put(cycleIndicator, cycleFlag);
  put(monitorPhase, lastPhase);
}
