#pragma once
// The delay cycle: the cycle of one delay time that the host's song position
// is counted in, its per-sample step with the repeat engage, and the
// boundary tests behind the cycle indicator.

#include <cmath>
#include <cstdint>

#include "Lanes.h"

namespace quelta {

// The fade a repeat switch or engage restarts from.
constexpr float kFadeStart = 0.001f;

// The block quotients, one cache for blocks of every length, formed from
// the operands whose bits they keep: the divisor of a block's beat advance
// and the advance of a block of one frame, the cycle length in beats and in
// samples, and the operands' values, with the rate the cycle position counts
// in (the sample rate; 0 for a cycle of no length, whose every position is
// 0, with a cycle of one beat standing in for it so that the position's
// terms stay finite). The sample rate, their third operand, changes only
// with the sample-rate configuration, which clears them. For a position p,
// unsigned(p - boundaryWindow) >= nearSpan says p < boundaryWindow or
// p > cycleLength - boundaryWindow, and >= flagSpan says p < boundaryWindow
// or p >= cycleLength - boundaryWindow. quietFrom .. quietTo: song positions
// (in beats) whose cycle position is clear of every boundary for a short
// block, as the frame path last found them (none while quietFrom >
// quietTo).
struct BlockQuotients {
  uint32_t tempo = 0, ms = 0;
  float tempoValue = 0.0f, positionRate = 0.0f, beatDivisor = 0.0f, frameStep = 0.0f;
  float cycleBeats = 1.0f;
  int cycleLength = 0;
  unsigned nearSpan = 0, flagSpan = 0;
  float quietFrom = 1.0f, quietTo = 0.0f;
};

// std::trunc without the library call, up to the sign of a zero result:
// where the whole part fits an int through the conversion (which gives +0
// for -1 < v <= 0), beyond it the value is whole already (NaN passes too;
// -2^31 converts to INT32_MIN and is itself). The cycle position subtracts
// cycleBeats times the result from the dividend, where the sign of a zero
// term cannot change a nonzero difference, and a zero dividend ends as a
// zero cycle position either way.
inline float truncateMagnitude(float v) {
  const int whole = truncateOrMin(v);
  return whole != INT32_MIN ? static_cast<float>(whole) : v;
}

// Truncation toward zero that never leaves the int range (NaN gives 0).
inline int truncateClamped(float v) {
  constexpr int kLimit = 1073741824;
  const int whole = truncateOrMin(v);
  if (static_cast<unsigned>(whole) + unsigned{kLimit} <= 2u * unsigned{kLimit}) return whole;
  if (v != v) return 0;
  return v < 0.0f ? -kLimit : kLimit;
}

// Host song positions beyond this many quarter notes count as absent.
constexpr double kMaxSongPosition = 1e9;

// The song position at the block's start (a non-finite or absurd one counts
// as absent, as does none: the position then advances by the block's
// sampleFrames).
inline void songPosition(const BlockQuotients& q, int sampleFrames, double hostPpqPos,
                         float& beatPosition) {
  if (std::fabs(hostPpqPos) <= kMaxSongPosition)  // false for NaN and infinities
    beatPosition = static_cast<float>(hostPpqPos);
  else
    beatPosition = (sampleFrames == 1 ? q.frameStep
                                      : q.tempoValue * static_cast<float>(sampleFrames) /
                                            q.beatDivisor) +
                   beatPosition;
}

// The delay cycle a song position is in (whole cycles from 0) and its
// position in that cycle, in samples. Both are non-decreasing in the song
// position: every step on the way rounds monotonically.
inline float cycleOf(const BlockQuotients& q, float beat) {
  return truncateMagnitude(beat / q.cycleBeats);
}
inline int positionInCycle(const BlockQuotients& q, float beat, float whole) {
  const float inCycle = beat - q.cycleBeats * whole;
  return truncateClamped(q.positionRate * inCycle * 60.0f / q.tempoValue);
}

inline int cyclePositionAt(const BlockQuotients& q, float beat) {
  return positionInCycle(q, beat, cycleOf(q, beat));
}

// The block's first position in the delay cycle, from the song position.
inline int cyclePosition(const BlockQuotients& q, int sampleFrames, double hostPpqPos,
                         float& beatPosition) {
  songPosition(q, sampleFrames, hostPpqPos, beatPosition);
  return cyclePositionAt(q, beatPosition);
}

// Whether a short block of up to maxFrames frames from cycle position p
// stays clear of every boundary: its positions p + 1 .. p + maxFrames
// neither wrap nor come near one.
inline bool quietPosition(const BlockQuotients& q, int p, int boundary, int maxFrames) {
  return p + 1 >= boundary && p + maxFrames < q.cycleLength - boundary;
}

// The song positions from beat on whose cycle position stays quiet, found
// from beat's own position p (quiet) in cycle whole: half the way to the
// last quiet position at the cycle's rate, kept where the song position
// there is still quiet and in the same cycle (the steps being monotonic, so
// is every one between), else none.
[[gnu::noinline]] inline void findQuietSpan(BlockQuotients& q, float beat, float whole, int p,
                                            int boundary, int maxFrames) {
  const int lastQuiet = q.cycleLength - boundary - maxFrames - 1;
  const float to = beat + 0.5f * static_cast<float>(lastQuiet - p) * q.frameStep;
  q.quietFrom = 1.0f;
  q.quietTo = 0.0f;
  if (!(to > beat) || cycleOf(q, to) != whole) return;
  const int end = positionInCycle(q, to, whole);
  if (end < p || !quietPosition(q, end, boundary, maxFrames)) return;
  q.quietFrom = beat;
  q.quietTo = to;
}

// The cycle position of a song position outside the quiet span; from a
// quiet one the next span is found.
inline int cyclePositionSeekingQuiet(BlockQuotients& q, float beat, int boundary,
                                     int maxFrames) {
  const float whole = cycleOf(q, beat);
  const int p = positionInCycle(q, beat, whole);
  if (quietPosition(q, p, boundary, maxFrames))
    findQuietSpan(q, beat, whole, p, boundary, maxFrames);
  return p;
}

// One sample's step of the cycle position. The cycle has cycleLength
// positions, 0 .. cycleLength - 1, as the block start derives them from the
// song position; wrapping only above cycleLength would skip every boundary
// that falls on a block end. Returns whether infinite repeat engages at the
// wrap (the fade restarts then).
inline bool cycleStep(int& pos, int cycleLength, bool& engaged, bool rptInf, float& fade) {
  if (++pos < cycleLength) return false;
  pos = 0;
  if (engaged || !rptInf) return false;
  engaged = true;
  fade = kFadeStart;
  return true;
}

// Whether a run of samples that started at cycleStart, count samples long,
// touches a cycle boundary: a sample is near one when its position, counted
// before the wrap, is under boundary or above cycleLength - boundary. The
// positions go from cycleStart + 1 upwards, and a wrap is itself near, so
// the first position and the last unwrapped one decide.
inline bool runNearBoundary(int cycleStart, int count, int boundary, int cycleLength) {
  const int first = cycleStart + 1;
  return first < boundary || first > cycleLength - boundary ||
         cycleStart + count > cycleLength - boundary;
}

}  // namespace quelta
