// The envelope sweep at feedback 0 as two passes: limiter, envelope and
// clock periods ahead of the clock and the delay memory.

#include <cmath>

#include "EngineBlock.h"

using namespace quelta;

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

  if (b.sumPending) [[unlikely]]
    formLevelSum(b);
  // Limiter and envelope: the limiter gain and the envelope of each sample.
  F4 gainAt[kMax];
  float envAt[kMax];
  {
    const F4 levelWindowInv4 = b.levelWindowInv4, levelWindowQuarter4 = b.levelWindowQuarter4;
    const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv;
    const int window = b.levelWindow;
    LanePair* const ring = levelRing;
    F4 sum = load(levelSum);
    int levelPos = this->levelPos;
    float peak = b.peakLevel, envSt = envState;
    F4 feedback = load(feedbackState);
    for (int i = 0; i < n; ++i) {
      const F4 amp = magnitude(front.filtered[k0 + i] + feedback);
      feedback = F4{};
      sum = (sum + amp) - load(ring[levelPos]);
      store(ring[levelPos], amp);
      if (++levelPos == window) levelPos = 0;
      const F4 gain = limiterGain(sum, levelWindowInv4, levelWindowQuarter4);
      gainAt[i] = gain;
      envAt[i] = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);
    }
    store(levelSum, sum);
    this->levelPos = levelPos;
    b.peakLevel = peak;
    envState = envSt;
  }

  // Sweep terms, clock periods and the rates formed from them. Per sample:
  // the rate, the rate before it, the reciprocal for the divisions by a
  // power-of-two rate (0 otherwise), and whether the period kept its bits at
  // a power-of-two rate (t0 is then 1 - (1 - phase)).
  float rateAt[kMax], prevRateAt[kMax], inverseAt[kMax];
  bool sameAt[kMax];
  {
    const float scaledVco = b.scaledVco, factor = b.clockFactor, nominal = b.nominalPeriod;
    const float periodic = b.periodicWeight, envelope = b.envWeight;
    const bool envOnly = envelopeOnly(periodic, envelope);
    ClockState c = clock;
    float period = b.clockPeriod;
    for (int i = 0; i < n; ++i) {
      period = samplePeriod(front.depth[k0 + i], front.phase[k0 + i], envAt[i], Sine, true,
                            periodic, envelope, scaledVco, factor, nominal, envOnly);
      prevRateAt[i] = c.rate;
      sameAt[i] = period == c.period && c.powerOfTwo;
      if (period != c.period) c.setPeriod(period);
      rateAt[i] = c.rate;
      inverseAt[i] = c.powerOfTwo ? c.inverse : 0.0f;
    }
    b.clockPeriod = period;
    c.phase = clock.phase;
    clock = c;
  }

  // w, clock phase, delay memory, read interpolation, high cut, feedback,
  // delay cycle.
  History x = History::from(inHistory), y = History::from(outHistory);
  F4 hiCut = load(hiCutState), feedback = load(feedbackState);
  int writePos = memory.writePos, readPos = memory.readPos, cyclePos = b.cyclePos;
  const int cycleStart = cyclePos;
  bool engaged = false;
  float fade = b.fadePos;
  const DelayTap tap{memory.left.get(), memory.right.get(), b.frames, readPos, writePos, fade,
                     b.fadeGrowth, false, y};
  const F4 c4 = b.c4, cInv4 = b.cInv4;
  const float fbSign = b.fbSign;
  const int cycleLength = b.cycleLength;
  const bool rptInf = b.rptInfOn;
  float phase = clock.phase;
  for (int i = 0; i < n; ++i) {
    const int k = k0 + i;
    x.push((front.filtered[k] + feedback) * gainAt[i]);
    const float rate = rateAt[i], inverse = inverseAt[i];
    const float t0 =
        sameAt[i] ? 1.0f - (1.0f - phase) : 1.0f - (1.0f - phase) * rate / prevRateAt[i];
    phase = rate + t0;
    if (phase >= 1.0f)
      phase = tickWrites(tap, PairCubic(x), phase, t0, rate, inverse != 0.0f, inverse);
    const F4 d = readInterpolation(y, phase);
    hiCut = highCut(HiCut, d, hiCut, c4, cInv4);
    feedback = feedbackOf(hiCut, front.feedback[k], fbSign);
    front.delayed[k] = d;
    // Repeat engages at the first wrap, which is the stretch's last sample.
    cycleStep(cyclePos, cycleLength, engaged, rptInf, fade);
  }

  x.to(inHistory);
  y.to(outHistory);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  memory.writePos = writePos;
  memory.readPos = readPos;
  if (runNearBoundary(cycleStart, n, b.boundaryWindow, b.cycleLength)) b.cycleIndicator = true;
  b.cyclePos = cyclePos;
  b.repeatEngaged = engaged;
  clock.phase = phase;
  b.fadePos = fade;
  return end;
}

// The block's level sum where the split passes are its first pass, apart
// from them, whose registers it leaves alone.
[[gnu::noinline]] void DelayEngine::formLevelSum(Block& b) {
  store(levelSum, ringSum(levelRing, b.levelWindow));
  b.sumPending = false;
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
