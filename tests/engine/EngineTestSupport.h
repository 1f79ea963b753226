/*
 * Drives two delay engines, the tested one and a reference, into matching states and reports where
 * they diverge. A test applies the same parameter values to both, may plant chosen samples in
 * their delay memories or interpolation inputs, and then asks for a comparison that stops at the
 * first mismatch and returns its name. Floats are compared by bit pattern, so a difference in the
 * last bit or in the sign of a zero counts. Input signals come from a seeded generator, so a
 * failing run can be repeated exactly from its seed.
 */
#pragma once
// Shared helpers of the engine tests: state access through the engine's test
// friend, a field-by-field comparison with the reference implementation,
// deterministic signals and the factory program 0 values.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DelayEngine.h"
#include "ReferenceEngine.h"

// Copies the representation with memcpy because reading a float through an integer pointer would
// break the aliasing rules. The result tells +0 from -0 and one NaN pattern from another.
inline uint32_t floatBits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Three write-interpolation inputs a few steps above 0 whose interpolation
// with a fourth of +0 rounds to a negative zero at the time s; false where
// there are none.
inline bool negativeZeroInputs(float s, float (&p)[3]) {
  // 2^-149 is the smallest positive subnormal float, so small integer multiples of it are exact
  // and an interpolation between them has to round.
  const float tiny = std::ldexp(1.0f, -149);
  // Tries at most 9 * 9 * 9 = 729 triples and leaves the first match in p. After a false return p
  // still holds the last triple tried, 4 steps in each entry, not zeros.
  for (int a = -4; a <= 4; ++a)
    for (int b = -4; b <= 4; ++b)
      for (int c = -4; c <= 4; ++c) {
        p[0] = static_cast<float>(a) * tiny;
        p[1] = static_cast<float>(b) * tiny;
        p[2] = static_cast<float>(c) * tiny;
        // Tests the bits, with the sign bit alone set, because -0.0f == 0.0f is true and a plain
        // comparison would accept a positive zero as well.
        if (floatBits(quelta::Cubic<float>(p[0], p[1], p[2], 0.0f).at(s)) == 0x80000000u)
          return true;
      }
  return false;
}

struct DelayEngineInspector {
  // Stricter than == for zeros, since +0 and -0 differ, and looser for NaN, since two NaNs with
  // the same bits count as equal.
  static bool same(float a, float b) { return floatBits(a) == floatBits(b); }
  static bool same(int a, int b) { return a == b; }
  static bool same(bool a, bool b) { return a == b; }
  // T is deduced from both arguments, so the reference field must have exactly the type held in
  // the atomic. The load then hands over to the plain overloads above.
  template <class T>
  static bool same(const std::atomic<T>& a, T b) {
    return same(a.load(), b);
  }

  // Puts a value pair into both engines' delay memories, ahead frames after
  // the read position.
  static void plantAfterRead(DelayEngine& e, ReferenceEngine& r, int ahead, float left,
                             float right) {
    // Wraps around the ring: with readPos 98, ahead 5 and 100 frames the index is 3. Ahead must
    // not be negative enough to make the sum negative, as % would then give a negative index. The
    // same index is used for the reference, so both engines need equal buffer lengths and read
    // positions.
    const int at = (e.memory.readPos + ahead) % e.memory.frames;
    e.memory.left[static_cast<size_t>(at)] = left;
    e.memory.right[static_cast<size_t>(at)] = right;
    r.delayStartL[at] = left;
    r.delayStartR[at] = right;
  }

  // Puts a value pair into both engines' write-interpolation inputs, entry
  // k (0 the oldest).
  static void plantWriteInput(DelayEngine& e, ReferenceEngine& r, int k, float left,
                              float right) {
    // Writes both lanes at once, left in lane 0 and right in lane 1, matching the lane order that
    // compare reads. k must lie in 0 to 3.
    quelta::store(e.inHistory[k], quelta::pair(left, right));
    r.inHistoryL[k] = left;
    r.inHistoryR[k] = right;
  }

  // The name of the first field that differs, or an empty text.
  static std::string compare(DelayEngine& e, const ReferenceEngine& r, bool withMemory = true) {
    // The order here is the parameter index, the same k that setParameter takes. A result of
    // "parameter 15", for example, means clockModeValue differs.
    const float referenceValues[quelta::kNumParameters] = {
        r.inputValue,  r.outputValue, r.mixValue,      r.delayTimeValue, r.dlyx2Value,
        r.dlyInvValue, r.feedbackValue, r.hiCutValue,  r.fbInvValue,     r.manVcoValue,
        r.depthValue,  r.waveformValue, r.rateValue,   r.rptInfValue,    r.powerValue,
        r.clockModeValue, r.numValue,  r.denValue};
    for (int k = 0; k < quelta::kNumParameters; ++k)
      if (!same(e.values[k].load(), referenceValues[k])) return "parameter " + std::to_string(k);
    // The engine keeps the coefficients in one array in this order, feedback terms first, so b0
    // sits at index 2.
    const float referenceLpf[5] = {r.lpfA1, r.lpfA2, r.lpfB0, r.lpfB1, r.lpfB2};
    for (int k = 0; k < 5; ++k)
      if (!same(e.lpfCoefs[k].load(), referenceLpf[k])) return "lpf coefficient " + std::to_string(k);
// Expands to a complete if statement with its own semicolon, which is why the uses below have
// none. The field name must be the same in both engines, and its text becomes the result.
#define QUELTA_SAME(field) \
  if (!same(e.field, r.field)) return #field;
// The engine keeps both channels in lane pairs: lane 0 left, lane 1 right.
#define QUELTA_PAIRS4(field, left, right)                                     \
  for (int k = 0; k < 4; ++k) {                                               \
    if (!same(e.field[k].v[0], r.left[k])) return #left "[" + std::to_string(k) + "]";   \
    if (!same(e.field[k].v[1], r.right[k])) return #right "[" + std::to_string(k) + "]"; \
  }
// A filter section is four lane pairs, the inputs x1 and x2 followed by the outputs y1 and y2. One
// lane is one channel, so a stereo section needs two uses, one against each reference section.
#define QUELTA_SECTION(field, lane, ref)                                                  \
  if (!same(e.field[0].v[lane], r.ref.x1) || !same(e.field[1].v[lane], r.ref.x2) ||      \
      !same(e.field[2].v[lane], r.ref.y1) || !same(e.field[3].v[lane], r.ref.y2))        \
    return #ref;
// For a single lane pair; the result carries the reference's name, which also tells the channel.
#define QUELTA_PAIR(field, lane, ref) \
  if (!same(e.field.v[lane], r.ref)) return #ref;
    QUELTA_SAME(monitorPhase) QUELTA_SAME(tempo) QUELTA_SAME(denormalOffset)
    QUELTA_SAME(smoothCoef) QUELTA_SAME(smoothCoefInv) 
    
    
    
    
    
    QUELTA_SAME(numIndex) QUELTA_SAME(denIndex) QUELTA_SAME(dlyx2On)
    QUELTA_SAME(fbInvOn) QUELTA_SAME(dlyInvOn) QUELTA_SAME(rptInfOn) QUELTA_SAME(clockModeOn)
    QUELTA_SAME(powerOn) QUELTA_SAME(delayMs) QUELTA_SAME(sampleRateInt) QUELTA_SAME(sampleRate)
     QUELTA_SAME(hiCutCoef) QUELTA_SAME(hiCutCoefInv)
    QUELTA_SAME(envCoef) QUELTA_SAME(envCoefInv) 
    QUELTA_SAME(syncedDelayValue) QUELTA_SAME(inputGainTarget) QUELTA_SAME(outputGainTarget)
    QUELTA_SAME(vcoBase) QUELTA_SAME(delaySamples) QUELTA_SAME(inputGain)
    QUELTA_SAME(outputGain) QUELTA_SAME(mixSmoothed) QUELTA_SAME(feedbackSmoothed)
    QUELTA_SAME(depthSmoothed) QUELTA_PAIRS4(inHistory, inHistoryL, inHistoryR)
    QUELTA_SECTION(lpf1, 0, lpfL1) QUELTA_SECTION(lpf2, 0, lpfL2) 
    
    
    // One pair of positions serves both channels.
    if (e.memory.frames != r.bufferFrames) return "bufferFrames";
    // The reference keeps pointers into its buffers while the engine keeps indices, so the buffer
    // start is subtracted before comparing.
    if (e.memory.writePos != r.writePosL - r.delayStartL) return "writePosL";
    if (e.memory.readPos != r.readPosL - r.delayStartL) return "readPosL";
    if (e.memory.writePos != r.writePosR - r.delayStartR) return "writePosR";
    if (e.memory.readPos != r.readPosR - r.delayStartR) return "readPosR";
    if (r.delayEndL - r.delayStartL != r.bufferFrames) return "delayEndL";
    // The reference's end pointer lies one past the last used ring entry, so its distance from the
    // start is the window length.
    if (e.levelWindow != r.levelRingEndL - r.levelRingL) return "levelRingEndL";
    if (e.levelPos != r.levelPosL - r.levelRingL) return "levelPosL";
    if (e.levelPos != r.levelPosR - r.levelRingR) return "levelPosR";
    // The monitor phase is the sweep phase after the last sample.
    if (!same(e.lfoPhase, r.lastPhase)) return "lastPhase";
    // Covers 16 entries whatever levelWindow is, so entries outside the current window must agree
    // too.
    for (int k = 0; k < 16; ++k)
      if (!same(e.levelRing[k].v[0], r.levelRingL[k]) ||
          !same(e.levelRing[k].v[1], r.levelRingR[k]))
        return "levelRing[" + std::to_string(k) + "]";
    QUELTA_SAME(peakLevel) 
    QUELTA_SAME(clockFactor) QUELTA_SAME(squareWave)
    QUELTA_PAIR(levelSum, 0, levelSumL) QUELTA_SAME(periodicWeight) QUELTA_SAME(envWeight)
    QUELTA_SAME(rateHz) QUELTA_SAME(lfoPeriod) QUELTA_SAME(lfoIncrement) QUELTA_SAME(lfoPhase)
    QUELTA_PAIR(hiCutState, 0, hiCutStateL) QUELTA_SAME(hiCutOn)
    QUELTA_SAME(fbSign)
    QUELTA_SAME(dlySign) if (!same(e.clock.rate, r.clockRate)) return "clockRate"; QUELTA_SAME(clockPeriod)
    QUELTA_SAME(envState) if (!same(e.clock.phase, r.clockPhase)) return "clockPhase";
    QUELTA_PAIR(feedbackState, 0, feedbackL) QUELTA_SAME(levelWindow) QUELTA_SAME(repeatEngaged)
    QUELTA_SAME(fadeGrowth) QUELTA_SAME(fadePos) QUELTA_SAME(boundaryWindow)
    QUELTA_SAME(cycleIndicator) QUELTA_SAME(fadeWindow) QUELTA_SAME(beatPosition)
    QUELTA_PAIRS4(outHistory, outHistoryL, outHistoryR) QUELTA_SECTION(lpf1, 1, lpfR1)
    QUELTA_SECTION(lpf2, 1, lpfR2) QUELTA_PAIR(levelSum, 1, levelSumR)
    QUELTA_PAIR(hiCutState, 1, hiCutStateR) QUELTA_PAIR(feedbackState, 1, feedbackR)
#undef QUELTA_SAME
#undef QUELTA_PAIRS4
#undef QUELTA_SECTION
#undef QUELTA_PAIR
    // Request flags: the engine consumes them at the block start.
    if (e.delayChanged.load() != r.delayChanged) return "delayChanged";
    if (withMemory) {
      // Compares bytes, as strict as floatBits. The frame counts were found equal above, so this
      // length fits both buffers; keep that check ahead of this one.
      if (std::memcmp(e.memory.left.get(), r.delayStartL, sizeof(float) * r.bufferFrames) != 0)
        return "delay memory L";
      if (std::memcmp(e.memory.right.get(), r.delayStartR, sizeof(float) * r.bufferFrames) != 0)
        return "delay memory R";
    }
    return "";
  }

  static float clockPeriod(const DelayEngine& e) { return e.clockPeriod.load(); }
  // A torn pair of depth and vcoBase, as a concurrent write could leave it.
  static void tearVcoBase(DelayEngine& e, float vcoBase) { e.vcoBase.store(vcoBase); }
  // Members returned without a load() have no synchronisation, so read them while no other thread
  // is processing with the engine.
  static float clockRate(const DelayEngine& e) { return e.clock.rate; }
  static float clockPhase(const DelayEngine& e) { return e.clock.phase; }
  static float fadePos(const DelayEngine& e) { return e.fadePos.load(); }
  static bool repeatEngaged(const DelayEngine& e) { return e.repeatEngaged.load(); }
  static float delaySamples(const DelayEngine& e) { return e.delaySamples; }
  static float delayMs(const DelayEngine& e) { return e.delayMs.load(); }
  static float syncedDelayValue(const DelayEngine& e) { return e.syncedDelayValue.load(); }
  static float vcoBase(const DelayEngine& e) { return e.vcoBase.load(); }
  static float beatPosition(const DelayEngine& e) { return e.beatPosition; }
  static float depthSmoothed(const DelayEngine& e) { return e.depthSmoothed; }
  static float feedbackSmoothed(const DelayEngine& e) { return e.feedbackSmoothed; }
  static float inputGain(const DelayEngine& e) { return e.inputGain; }
  static float mixSmoothed(const DelayEngine& e) { return e.mixSmoothed; }
  static int bufferFrames(const DelayEngine& e) { return e.memory.frames; }
  static int levelWindow(const DelayEngine& e) { return e.levelWindow; }
  static int boundaryWindow(const DelayEngine& e) { return e.boundaryWindow; }
  static int fadeWindow(const DelayEngine& e) { return e.fadeWindow; }
  static float fadeGrowth(const DelayEngine& e) { return e.fadeGrowth; }
  static int writePos(const DelayEngine& e) { return e.memory.writePos; }
  static int readPos(const DelayEngine& e) { return e.memory.readPos; }
  static float sampleRate(const DelayEngine& e) { return e.sampleRate.load(); }
  static float tempo(const DelayEngine& e) { return e.tempo.load(); }
  static bool cycleIndicator(const DelayEngine& e) { return e.cycleIndicator.load(); }
  static float lpfB0(const DelayEngine& e) { return e.lpfCoefs[2].load(); }
  // Lends a pointer to the left channel's samples without copying; it follows later writes and
  // must not outlive the engine's buffer.
  static const float* memory(const DelayEngine& e) { return e.memory.left.get(); }
  // A negative zero counts as silent, a NaN does not, and a memory of no frames gives true.
  static bool memorySilent(const DelayEngine& e) {
    for (int k = 0; k < e.memory.frames; ++k)
      if (e.memory.left[k] != 0.0f || e.memory.right[k] != 0.0f) return false;
    return true;
  }
  static bool memoryFinite(const DelayEngine& e) {
    for (int k = 0; k < e.memory.frames; ++k)
      if (!std::isfinite(e.memory.left[k]) || !std::isfinite(e.memory.right[k])) return false;
    return true;
  }
  // Samples the recursive state: entry 2 of a filter section is its latest output y1, and entry 3
  // of a history is the newest. The delay memory is left to memoryFinite.
  static bool stateFinite(DelayEngine& e) {
    const float values[] = {e.inputGain, e.outputGain, e.mixSmoothed, e.feedbackSmoothed,
                            e.depthSmoothed, e.lpf1[2].v[0], e.lpf2[2].v[0], e.lpf1[2].v[1],
                            e.lpf2[2].v[1], e.levelSum.v[0], e.levelSum.v[1], e.envState,
                            e.clock.phase, e.clock.rate, e.hiCutState.v[0], e.hiCutState.v[1],
                            e.feedbackState.v[0], e.feedbackState.v[1], e.inHistory[3].v[0],
                            e.inHistory[3].v[1], e.outHistory[3].v[0], e.outHistory[3].v[1],
                            e.peakLevel.load(), e.beatPosition};
    for (float v : values)
      if (!std::isfinite(v)) return false;
    return true;
  }
  // With zero frames or a zero window no position can satisfy both bounds, so the result is false.
  static bool positionsInside(const DelayEngine& e) {
    return e.memory.writePos >= 0 && e.memory.writePos < e.memory.frames && e.memory.readPos >= 0 &&
           e.memory.readPos < e.memory.frames && e.levelPos >= 0 && e.levelPos < e.levelWindow;
  }
};

// Deterministic generator (xorshift) for signals and automation.
class TestRandom {
 public:
  // The added 1 makes seed 0 start from state 1; from a zero state the shifts and xors would yield
  // zeros forever. The multiplier is odd, so different seeds give different states.
  explicit TestRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Each step is reversible, so a nonzero state never becomes zero. Changing a shift or the order
  // changes the sequence for every seed.
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The largest result is
  // 16777215 / 16777216, so 1 is never reached.
  float unit() { return static_cast<float>(next() >> 40) / 16777216.0f; }  // [0, 1)
  float noise() { return unit() * 2.0f - 1.0f; }
  // Gives 0 to n - 1. n must be positive: zero divides by zero, and a negative n turns into a huge
  // unsigned divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // p = 0 is never true and p = 1 always is, because unit() stays below 1. Each call uses up one
  // draw whatever the outcome.
  bool chance(float p) { return unit() < p; }

 private:
  uint64_t state;
};

using quelta::kFactoryProgram0;

// The effect's program switch: the clock mode goes off, then the 18 values.
template <class Engine>
void applyProgram(Engine& engine, const float (&values)[18]) {
  // Comes before the loop, so a clock mode set by the program's own value at index 15 is not
  // undone by the reset. Being a template, the function drives both engines through the same
  // sequence.
  engine.resetClockMode();
  for (int k = 0; k < 18; ++k) engine.setParameter(k, values[k]);
}
