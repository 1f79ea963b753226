// The sample loop of a block: the front stretch (everything a sample takes
// from the input and the smoothers alone), the feedback loop of the samples
// in segments, and the output.

#include <cmath>
#include <type_traits>

#include "EngineBlock.h"

using namespace quelta;

// The front is the caller's own: no other reference reaches it.
[[gnu::noinline]] void DelayEngine::runFrontStretch(const Block& b, const float* inL,
                                                   const float* inR, int count,
                                                   Front& __restrict front) {
  const FilterCoefs4& lpf = b.lpf4;
  Cascade cascade(History::from(lpf1), History::from(lpf2));
  F4 offset = splat(denormalOffset);
  float fbAmount = feedbackSmoothed;
  F4 smoothed = {inputGain, outputGain, mixSmoothed, depthSmoothed};
  float phase = lfoPhase;
  // The block constants in locals, which the stores into the front cannot
  // alias; the smoothers' target terms come formed.
  const F4 a4 = b.a4, targetTerms4 = b.targetTerms4;
  const float a = b.a, feedbackTerm = b.feedbackTerm, lfoIncrement = b.lfoIncrement;

  // One sample, which returns its smoothed gains (input, output, mix,
  // depth); the first starts the cascade, whose first section runs a sample
  // ahead of the second.
  const auto sample = [&](int k, F4 in, auto first) {
    // 1. Input gain, with the denormal offset whose sign flips every sample.
    offset = -offset;
    const F4 x = in * smoothed[0] + offset;
    front.gained[k] = x;
    // 2. Anti-aliasing low-pass: two sections per channel.
    if constexpr (first)
      cascade.start(lpf, x);
    else
      front.filtered[k - 1] = cascade.step(lpf, x);
    // 3. 30 Hz smoothers. Input gain, output gain, mix and depth share one
    // vector; their products and sums commute, so the order is theirs.
    smoothed = (targetTerms4 + a4 * smoothed) + offset;
    fbAmount = feedbackTerm + a * fbAmount;
    if (std::fabs(fbAmount) < kFeedbackSnap) fbAmount = 0.0f;
    front.feedback[k] = fbAmount;
    // 4. Sweep phase; the clock step takes the phase before the advance.
    front.phase[k] = phase;
    phase = phase + lfoIncrement;
    if (phase >= kPi) phase = phase - kTwoPi;
    return smoothed;
  };
  // The mix gains and the depth of four samples from their smoothed values:
  // lane n of each vector is the sample k + n. The largest |depth| of the
  // stretch comes along for the steady pass.
  const F4 dlySign4 = splat(b.dlySign);
  F4 depthBound4{};
  const auto mixRun = [&](int k, F4 g0, F4 g1, F4 g2, F4 g3) {
    const MixRun m(g0, g1, g2, g3, dlySign4);
    storeRun(front.dry + k, m.dry);
    storeRun(front.wet + k, m.wet);
    storeRun(front.depth + k, m.depth);
    depthBound4 = largerLanes(magnitude(m.depth), depthBound4);
  };

  // The inputs of four samples from k on through the input guard, sample
  // k + n's pair in the low lanes of in[n]; the high lanes may hold another
  // (guarded) pair, which nothing keeps: the filter and the outputs take the
  // low lanes alone.
  const auto inputRun = [&](int k, F4 (&in)[4]) { guardedPairs(inL + k, inR + k, in); };

  // Four samples a turn, with their mix gains: the offset's two signs stay
  // in registers, and the loop's own steps come once for four samples. The
  // samples beyond a multiple of four come first, their mix gains last.
  const int lead = 1 + ((count - 1) & 3);
  F4 leading[4];
  F4 in[4];
  if (lead == 4)
    inputRun(0, in);
  else
    for (int k = 0; k < lead; ++k) in[k] = guardPair(pair(inL[k], inR[k]));
  leading[0] = sample(0, in[0], std::true_type{});
  for (int k = 1; k < lead; ++k) leading[k] = sample(k, in[k], std::false_type{});
  for (int next = lead; next < count; next += 4) {
    inputRun(next, in);
    const F4 g0 = sample(next, in[0], std::false_type{});
    const F4 g1 = sample(next + 1, in[1], std::false_type{});
    const F4 g2 = sample(next + 2, in[2], std::false_type{});
    const F4 g3 = sample(next + 3, in[3], std::false_type{});
    mixRun(next, g0, g1, g2, g3);
  }
  front.filtered[count - 1] = cascade.finish(lpf);

  // The largest of non-negative values is the same in any order.
  float depthBound;
  if (lead == 4) {
    mixRun(0, leading[0], leading[1], leading[2], leading[3]);
    depthBound = largestLane(depthBound4);
  } else {
    depthBound = largestLane(depthBound4);
    for (int k = 0; k < lead; ++k) {
      const F4 g = leading[k];
      const float wet = flush(g[2] * g[1]);
      front.dry[k] = g[1] - wet;
      front.wet[k] = wet * b.dlySign;
      front.depth[k] = g[3];
      depthBound = larger(std::fabs(g[3]), depthBound);
    }
  }
  front.depthBound = depthBound;

  // The sections back by halves of the cascade's vectors: the first whole,
  // its lanes 2 and 3 unread, the second from lanes 2 and 3 into 0 and 1.
  const F4 sections[4] = {cascade.x1, cascade.x2, cascade.y1, cascade.y2};
  for (int k = 0; k < 4; ++k) {
    store(lpf1[k], sections[k]);
    storeHighPair(lpf2[k].v, sections[k]);
  }
  denormalOffset = offset[0];
  inputGain = smoothed[0];
  outputGain = smoothed[1];
  mixSmoothed = smoothed[2];
  depthSmoothed = smoothed[3];
  feedbackSmoothed = fbAmount;
  lfoPhase = phase;
}

// Samples [begin, end) of the front's stretch with the per-block switches
// fixed. Returns early, after the sample, when infinite repeat engages at a
// cycle boundary.
template <bool Repeat, bool HiCut, bool Sine, bool Env, bool EnvOnly>
[[gnu::noinline]] int DelayEngine::runSegment(Block& b, Front& front, int begin, int end) {
  // The block constants in locals, which the loop's stores cannot alias.
  const F4 c4 = b.c4, cInv4 = b.cInv4, levelWindowInv4 = b.levelWindowInv4;
  const F4 levelWindowQuarter4 = b.levelWindowQuarter4;
  const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv, fbSign = b.fbSign;
  const float scaledVco = b.scaledVco, factor = b.clockFactor, nominal = b.nominalPeriod;
  const float periodic = b.periodicWeight, envelope = b.envWeight, sr = b.sampleRate;
  const int window = b.levelWindow, frames = b.frames, cycleLength = b.cycleLength;
  const bool rptInf = b.rptInfOn;
  History x = History::from(inHistory), y = History::from(outHistory);
  F4 sum = b.sumPending ? ringSum(levelRing, window) : load(levelSum);
  F4 hiCut = load(hiCutState), feedback = load(feedbackState);
  int ringPos = levelPos, writePos = memory.writePos, readPos = memory.readPos;
  int cyclePos = b.cyclePos;
  const int cycleStart = cyclePos;
  float peak = b.peakLevel, period = b.clockPeriod, envSt = envState, fade = b.fadePos;
  float delayLength = delaySamples;
  bool engaged = Repeat, delayChangePending = b.delayChangePending;
  ClockState clk = clock;
  const DelayTap tap{memory.left.get(), memory.right.get(), frames, readPos, writePos, fade,
                     b.fadeGrowth, Repeat, y};

  // The sine sweep's terms depend on the phase alone: formed ahead of the
  // loop, the loop does not save and restore its state around each call of
  // the sine. They are formed for the samples the loop can reach, one call
  // a sample: repeat can engage at the next wrap only.
  constexpr bool kPeriodicFirst = Sine && !EnvOnly;
  [[maybe_unused]] float lfoAt[kPeriodicFirst ? Front::kLength : 1];
  if constexpr (kPeriodicFirst) {
    int reach = end;
    if (!Repeat && rptInf) {
      const int toWrap = cycleLength - cyclePos;
      if (toWrap < end - begin) reach = begin + (toWrap > 1 ? toWrap : 1);
    }
    for (int j = begin; j < reach; ++j)
      lfoAt[j - begin] = periodic * sweepShape(true, front.phase[j - front.begin]);
  }

  int j = begin;
  while (j < end) {
    const int k = j - front.begin;
    // 1. The filtered input and the feedback.
    F4 w = front.filtered[k] + feedback;
    // 2. Level limiter over the mean magnitude of the last levelWindow samples.
    const F4 amp = magnitude(w);
    sum = (sum + amp) - load(levelRing[ringPos]);
    store(levelRing[ringPos], amp);
    if (++ringPos == window) ringPos = 0;
    const F4 gain = limiterGain(sum, levelWindowInv4, levelWindowQuarter4);
    w = w * gain;
    // 3. Envelope follower and peak meter.
    const float env = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);
    x.push(w);
    // 4. Sweep and clock period; the sweep terms are formed (or taken) only
    // where they can reach it.
    period = samplePeriod(front.depth[k], front.phase[k], env, Sine, Env, periodic, envelope,
                          scaledVco, factor, nominal, EnvOnly,
                          kPeriodicFirst ? lfoAt + (j - begin) : nullptr);
    // 5. The clock and its writes into the delay memory.
    clk.step(period, tap, x);
    // 6. The read interpolation; delays under 3 samples bypass the memory.
    F4 d = readInterpolation(y, clk.phase);
    if (!Repeat && delayLength < 3.0f) d = w;
    // 7. A new delay time places the read position.
    if (delayChangePending) [[unlikely]] {
      delayChangePending = false;
      delayLength = sr * get(delayMs) / 1000.0f;
      readPos = readPlacement(writePos, delayLength, frames);
    }
    // 8. Feedback path with its high cut.
    hiCut = highCut(HiCut, d, hiCut, c4, cInv4);
    feedback = Repeat ? hiCut : feedbackOf(hiCut, front.feedback[k], fbSign);
    front.delayed[k] = d;
    // 9. Delay-cycle step.
    ++j;
    if (cycleStep(cyclePos, cycleLength, engaged, rptInf, fade)) break;
  }

  x.to(inHistory);
  y.to(outHistory);
  store(levelSum, sum);
  b.sumPending = false;
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  levelPos = ringPos;
  memory.writePos = writePos;
  memory.readPos = readPos;
  if (runNearBoundary(cycleStart, j - begin, b.boundaryWindow, b.cycleLength))
    b.cycleIndicator = true;
  b.cyclePos = cyclePos;
  b.peakLevel = peak;
  b.repeatEngaged = engaged;
  b.delayChangePending = delayChangePending;
  b.clockPeriod = period;
  b.fadePos = fade;
  clock = clk;
  envState = envSt;
  delaySamples = delayLength;
  return j;
}

int DelayEngine::runSegment(Block& b, Front& front, int begin, int end) {
  using Segment = int (DelayEngine::*)(Block&, Front&, int, int);
  // Index: repeat engaged 8, high cut 4, sine 2, envelope 1; the envelope
  // sweep alone at its full weight has a segment of its own for each repeat
  // and high-cut state.
#define QUELTA_SEGMENT(n) \
  &DelayEngine::runSegment<(n & 8) != 0, (n & 4) != 0, (n & 2) != 0, (n & 1) != 0, false>
#define QUELTA_ENVELOPE_SEGMENT(n) \
  &DelayEngine::runSegment<(n & 8) != 0, (n & 4) != 0, false, true, true>
  static constexpr Segment kSegments[16] = {
      QUELTA_SEGMENT(0),  QUELTA_SEGMENT(1),  QUELTA_SEGMENT(2),  QUELTA_SEGMENT(3),
      QUELTA_SEGMENT(4),  QUELTA_SEGMENT(5),  QUELTA_SEGMENT(6),  QUELTA_SEGMENT(7),
      QUELTA_SEGMENT(8),  QUELTA_SEGMENT(9),  QUELTA_SEGMENT(10), QUELTA_SEGMENT(11),
      QUELTA_SEGMENT(12), QUELTA_SEGMENT(13), QUELTA_SEGMENT(14), QUELTA_SEGMENT(15)};
  static constexpr Segment kEnvelopeSegments[4] = {
      QUELTA_ENVELOPE_SEGMENT(0), QUELTA_ENVELOPE_SEGMENT(4), QUELTA_ENVELOPE_SEGMENT(8),
      QUELTA_ENVELOPE_SEGMENT(12)};
#undef QUELTA_SEGMENT
#undef QUELTA_ENVELOPE_SEGMENT
  const int switches = (b.repeatEngaged ? 8 : 0) + b.segmentSwitches;
  const Segment segment = envelopeOnly(b.periodicWeight, b.envWeight)
                              ? kEnvelopeSegments[switches >> 2]
                              : kSegments[switches];
  return (this->*segment)(b, front, begin, end);
}

// The output: dry and wet signal mixed, or with power off the guarded input.
// With power on four frames at a time, the channels turned into runs.
[[gnu::always_inline]] inline void DelayEngine::writeOutput(const Block& b, const Front& front,
                                                           const float* inL, const float* inR,
                                                           float* outL, float* outR, int begin,
                                                           int end) {
  const int count = end - begin;
  inL += begin;
  inR += begin;
  outL += begin;
  if (outR) outR += begin;
  int k = 0;
  if (b.powerOn)
    for (; k < (count & ~3); k += 4) {
      const F4* g = front.gained + k;
      const F4* d = front.delayed + k;
      F4 gl, gr, dl, dr;
      channelRuns(g[0], g[1], g[2], g[3], gl, gr);
      channelRuns(d[0], d[1], d[2], d[3], dl, dr);
      const F4 dry = loadRun(front.dry + k), wet = loadRun(front.wet + k);
      const F4 left = dry * gl + wet * dl, right = dry * gr + wet * dr;
      if (outR) {
        storeRun(outL + k, left);
        storeRun(outR + k, right);
      } else {
        storeRun(outL + k, splat(0.5f) * (left + right));
      }
    }
  for (; k < count; ++k) {
    const F4 y = b.powerOn ? front.dry[k] * front.gained[k] + front.wet[k] * front.delayed[k]
                           : guardPair(pair(inL[k], inR[k]));
    if (outR) {
      outL[k] = y[0];
      outR[k] = y[1];
    } else {
      outL[k] = 0.5f * (y[0] + y[1]);
    }
  }
}

// The block's first cycle position. A block of up to kShortBlock frames
// whose song position lies in the quiet span takes the span's least position,
// boundaryWindow - 1, for its own: from either its positions neither wrap nor
// come near a boundary, the only ways the block's passes and close read them,
// and the next block forms its own from the song position. From a quiet
// position such a block finds the next span, as the frame path does.
[[gnu::always_inline]] inline int DelayEngine::blockCycle(int sampleFrames, double hostPpqPos) {
  BlockQuotients& q = quotients;
  songPosition(q, sampleFrames, hostPpqPos, beatPosition);
  const float beat = beatPosition;
  if (sampleFrames > kShortBlock) return cyclePositionAt(q, beat);
  if (beat >= q.quietFrom && beat <= q.quietTo) [[likely]]
    return boundaryWindow - 1;
  return cyclePositionSeekingQuiet(q, beat, boundaryWindow, kShortBlock);
}

// A block of more than kShortBlock frames, or a shorter one the steady form
// cannot take: the block start, the stretches of the front and the
// segments, the block close. The audio state the segments share lives in
// the Block for the block; the shared fields get it back at the end.
[[gnu::noinline]] void DelayEngine::runBlock(const float* inL, const float* inR, float* outL,
                                             float* outR, int sampleFrames, double hostTempo,
                                             double hostPpqPos) {
  // The ring sums are rebuilt at every block start, by the block's first
  // pass from the ring it takes. The clock period needs no start: every pass
  // forms it for each of its samples.
  Block& b = *block;
  b.sumPending = true;
  b.peakLevel = get(peakLevel);
  b.cycleIndicator = get(cycleIndicator);
  b.repeatEngaged = get(repeatEngaged);
  b.fadePos = get(fadePos);
  // Every settings change and every request raises the settings count; while
  // neither it nor the host's tempo has moved, the block constants and the
  // quotients stand and no request waits.
  const bool tempoMoved = takeHostTempo(hostTempo);
  const unsigned generation = settingsGeneration.load(std::memory_order_acquire);
  if (generation != blockGeneration || tempoMoved) [[unlikely]]
    changedBlock(generation);
  b.cyclePos = blockCycle(sampleFrames, hostPpqPos);

  Front front;
  // One stretch: the front, the fast passes where it qualifies, else the
  // segment loop, and its output.
  const auto stretch = [&](int begin, int end) __attribute__((always_inline)) {
    front.begin = begin;
    runFrontStretch(b, inL + begin, inR + begin, end - begin, front);
    int j = begin;
    do {
      int next = runSteadySegment(b, front, j, end);
      if (next > j) {
        QUELTA_COUNT(steady, next - j);
        j = next;
        continue;
      }
      const bool wrap = b.wrapStop;
      b.wrapStop = false;
      next = runSplitSegment(b, front, j, end);
      if (next > j) {
        QUELTA_COUNT(split, next - j);
        j = next;
        continue;
      }
      // After a wrap that stopped the steady pass it resumes at once.
      next = runSegment(b, front, j, wrap ? j + 1 : end);
      QUELTA_COUNT(segment, next - j);
      j = next;
    } while (j < end);
    writeOutput(b, front, inL, inR, outL, outR, begin, end);
  };
  if (sampleFrames <= Front::kLength) [[likely]] {
    stretch(0, sampleFrames);
  } else {
    for (int begin = 0; begin < sampleFrames; begin += Front::kLength)
      stretch(begin, sampleFrames - begin > Front::kLength ? begin + Front::kLength : sampleFrames);
  }

  put(peakLevel, b.peakLevel);
  put(repeatEngaged, b.repeatEngaged);
  put(fadePos, b.fadePos);
  put(clockPeriod, b.clockPeriod);
  closeBlock(b.cyclePos, b.cycleIndicator);
}
