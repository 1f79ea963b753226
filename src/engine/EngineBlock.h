#pragma once
// Inside the engine: access to the shared fields, and the values a block
// works on (its constants and the front of a stretch).

#include <atomic>

#include "DelayEngine.h"
#include "TickSchedule.h"

namespace quelta {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
// A smoothed feedback amount below this is taken as 0.
constexpr float kFeedbackSnap = 9.9999997e-6f;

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

// The histories as the steady pass takes and leaves them: two runs of pairs
// side by side, lanes 0 .. 3 of low and of high, into the four pairs of a
// history, whose lanes 2 and 3, which no pass reads, stay as they were.
inline void storePairs(F4 low, F4 high, LanePair (&pairs)[4]) {
  storeLowPair(pairs[0].v, low);
  storeHighPair(pairs[1].v, low);
  storeLowPair(pairs[2].v, high);
  storeHighPair(pairs[3].v, high);
}

// Three channel pairs as the first three values of a run per channel (the
// fourth lane gets the third again).
inline void splitChannels(F4 a, F4 b, F4 c, float* left, float* right) {
  const F4 ab = shuffle<0, 4, 1, 5>(a, b);  // aL bL aR bR
  storeRun(left, shuffle<0, 1, 4, 4>(ab, c));
  storeRun(right, shuffle<2, 3, 5, 5>(ab, c));
}

}  // namespace quelta

#if QUELTA_PATH_COUNTS
#define QUELTA_COUNT(path, frames) (pathCounts.path += (frames))
#else
#define QUELTA_COUNT(path, frames) static_cast<void>(0)
#endif

// The constants of a block, rebuilt from the settings when their count has
// moved, and the values the block start and end exchange with the shared
// fields; the rest of the running state lives in the engine's own fields.
struct DelayEngine::Block {
  float a, aInv, envCoef, envCoefInv;
  float feedbackValue, dlySign, fbSign, vcoBase, clockFactor, periodicWeight, envWeight;
  float lfoIncrement, fadeGrowth, sampleRate;
  int levelWindow, boundaryWindow, cycleLength, frames;
  bool rptInfOn, powerOn, sine, hiCutOn, env;
  int segmentSwitches;  // hiCutOn, sine and env as bits 2, 1 and 0
  // The same in the lanes of the loops.
  quelta::FilterCoefs4 lpf4;
  F4 a4, aInv4, c4, cInv4, levelWindowInv4, levelWindowQuarter4, targets4, fbSign4;
  // Products of block constants the loops would otherwise form per sample:
  // the smoothers' target terms, the nominal clock period and the vco times
  // the clock factor.
  F4 targetTerms4;
  float feedbackTerm, nominalPeriod, scaledVco;
  int cyclePos;
  float peakLevel, clockPeriod, fadePos;
  bool cycleIndicator, repeatEngaged, delayChangePending;
  // Set by the steady pass when only a position's wrap stopped it.
  bool wrapStop;
  // Until the block's first pass has kept its level sum, the sum is the
  // ring's, formed anew.
  bool sumPending;
  // The steady pass's tick schedule, kept while the clock keeps its rate.
  quelta::TickSchedule<256> schedule;
};

// The block close: the cycle indicator from the position the next block
// starts from (near a boundary, p < boundaryWindow or p > cycleLength -
// boundaryWindow, is the quotients' near span), and the monitor's phase.
inline void DelayEngine::closeBlock(int cyclePos, bool cycleFlag) {
  if (static_cast<unsigned>(cyclePos + 1 - boundaryWindow) >= quotients.nearSpan)
    cycleFlag = true;
  quelta::put(cycleIndicator, cycleFlag);
  quelta::put(monitorPhase, lfoPhase);
}

// What the front stretch leaves for each sample of a stretch, indexed from
// its start.
struct DelayEngine::Front {
  static constexpr int kLength = 256;
  int begin;
  F4 filtered[kLength];  // anti-aliasing filter output
  F4 gained[kLength];    // input after the input gain, the dry signal
  F4 delayed[kLength];   // the delay output, left by the segments
  float dry[kLength], wet[kLength], feedback[kLength], depth[kLength], phase[kLength];
  // The largest |depth| of the stretch, a bound for every part of it.
  float depthBound;
};
