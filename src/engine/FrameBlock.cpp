// A block of one frame: the steps of a sample on the state fields in place,
// without the front arrays or the block exchange.

#include <cmath>

#include "EngineBlock.h"

using namespace quelta;

// The steps of a sample (as the segment loop and the front stretch take them)
// for the single frame, from the same kernels. Each state value is read
// where it is first needed and written back as soon as it is final, so that
// few values are live at once and none is copied through the front or the
// block.
template <bool Handover, bool BlockStart>
[[gnu::always_inline]] inline int DelayEngine::runFrame(const Block& b, const BlockQuotients& q,
                                                      const F4 raw, float* outL, float* outR,
                                                      int cyclePos, float fade, const bool repeat,
                                                      const Requests& h) {
  // 1. Input gain, with the denormal offset whose sign flips every sample.
  const float o = -denormalOffset;
  denormalOffset = o;
  const F4 in = guardPair(raw);
  const F4 smoothedBefore = {inputGain, outputGain, mixSmoothed, depthSmoothed};
  const F4 x = in * smoothedBefore[0] + o;

  // 2. Anti-aliasing low-pass: two sections per channel. The second
  // section's inputs are the first one's outputs: its x1 and x2 are the
  // first section's y1 and y2.
  const History s1 = History::from(lpf1);
  const F4 f1 = sectionOutput(b.lpf4, x, s1.h0, s1.h1, s1.h2, s1.h3);
  const F4 filtered = sectionOutput(b.lpf4, f1, s1.h2, s1.h3, load(lpf2[2]), load(lpf2[3]));
  History{x, s1.h0, flush(f1), s1.h2}.to(lpf1);
  History{flush(f1), s1.h2, flush(filtered), load(lpf2[2])}.to(lpf2);

  // 3. 30 Hz smoothers; the feedback amount and the gains are formed where
  // they are used.
  const F4 smoothed = (b.targetTerms4 + b.a4 * smoothedBefore) + o;
  inputGain = smoothed[0];
  outputGain = smoothed[1];
  mixSmoothed = smoothed[2];
  depthSmoothed = smoothed[3];

  // 4. Sweep phase; the clock step takes the phase before the advance.
  const float phaseBefore = lfoPhase;
  float phase = phaseBefore + b.lfoIncrement;
  if (phase >= kPi) [[unlikely]] phase = phase - kTwoPi;
  lfoPhase = phase;

  // 5. Level limiter over the ring sum (rebuilt at the block start),
  // envelope follower and peak meter.
  F4 w = filtered + load(feedbackState);
  const F4 amp = channelMagnitude(w);
  const F4 ring = BlockStart ? ringSum(levelRing, levelWindow) : load(levelSum);
  const F4 sum = (ring + amp) - load(levelRing[levelPos]);
  store(levelRing[levelPos], amp);
  store(levelSum, sum);
  if (++levelPos == b.levelWindow) levelPos = 0;
  const F4 gain = limiterGain(sum, b.levelWindowInv4);
  w = w * gain;
  float peak = Handover && h.peakReset ? 0.0f : get(peakLevel);
  const float env = followLevel(gain, amp, b.envCoef, b.envCoefInv, envState, peak);
  put(peakLevel, peak);

  // 6. Sweep and clock period.
  const float period =
      samplePeriod(smoothed[3], phaseBefore, env, b.sine, b.env, b.periodicWeight, b.envWeight,
                   b.vcoBase, b.clockFactor, b.nominalPeriod);
  put(clockPeriod, period);

  // 7. The clock and its writes into the delay memory, the read
  // interpolation; delays under 3 samples bypass the memory.
  History xs = History::from(inHistory);
  xs.push(w);
  xs.to(inHistory);
  History y = History::from(outHistory);
  int writePos = memory.writePos, readPos = memory.readPos;
  const DelayTap tap{memory.left.get(), memory.right.get(), b.frames, readPos, writePos, fade,
                     b.fadeGrowth, repeat, y};
  clock.step(period, tap, xs);
  y.to(outHistory);
  F4 d = readInterpolation(y, clock.phase);
  if (!repeat && delaySamples < 3.0f) d = w;

  // 8. A new delay time places the read position.
  if (Handover && h.delayChange) [[unlikely]] {
    delaySamples = b.sampleRate * get(delayMs) / 1000.0f;
    readPos = readPlacement(writePos, delaySamples, b.frames);
  }
  memory.writePos = writePos;
  memory.readPos = readPos;

  // 9. Feedback path with its high cut, and the feedback amount's smoother.
  const F4 hiCut = highCut(b.hiCutOn, d, load(hiCutState), b.c4, b.cInv4);
  store(hiCutState, hiCut);
  float fbAmount = b.feedbackTerm + b.a * feedbackSmoothed;
  if (std::fabs(fbAmount) < kFeedbackSnap) fbAmount = 0.0f;
  feedbackSmoothed = fbAmount;
  store(feedbackState, repeat ? hiCut : (hiCut * fbAmount) * b.fbSign4);

  // 10. Delay-cycle step. The frame's own position, the one after its wrap
  // and the one the next block starts from are tested: without a wrap the
  // frame's position p is the one after the step, and p or p + 1 is near a
  // boundary when p < boundary or p >= cycleLength - boundary (the flag span
  // of the quotients tests both in one comparison). A wrap is near itself.
  int cycleNext = cyclePos + 1;
  bool engaged = repeat;
  bool flag = Handover && h.cycleClear ? false : get(cycleIndicator);
  if (cycleNext < q.cycleLength) [[likely]] {
    flag = flag || static_cast<unsigned>(cycleNext - b.boundaryWindow) >= q.flagSpan;
  } else {
    cycleStep(cyclePos, q.cycleLength, engaged, b.rptInfOn, fade);
    cycleNext = cyclePos;
    flag = true;
  }
  put(repeatEngaged, engaged);
  put(fadePos, fade);
  put(cycleIndicator, flag);

  // 11. The output: dry and wet gains from the smoothed mix and output gain,
  // the gained input read back from the filter's history.
  const float wet = flush(mixSmoothed * outputGain);
  const F4 y0 = b.powerOn ? (outputGain - wet) * load(lpf1[0]) + (wet * b.dlySign) * d : in;
  if (outR) {
    outL[0] = y0[0];
    outR[0] = y0[1];
  } else {
    outL[0] = 0.5f * (y0[0] + y0[1]);
  }
  return cycleNext;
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
  const int cyclePos = cyclePosition(quotients, 1, hostPpqPos, beatPosition);
  runFrame<false, true>(*block, quotients, in, outL, outR, cyclePos, get(fadePos),
                        get(repeatEngaged), Requests{});
  QUELTA_COUNT(frame, 1);
  put(monitorPhase, lfoPhase);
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
  formQuotients(quotients);
  const int cyclePos = cyclePosition(quotients, 1, hostPpqPos, beatPosition);
  const bool engaged = repeatSwitch ? repeatSwitch == 2 : get(repeatEngaged);
  const float fade = repeatSwitch ? kFadeStart : get(fadePos);
  runFrame<true, true>(*block, quotients, in, outL, outR, cyclePos, fade, engaged, h);
  QUELTA_COUNT(changedFrame, 1);
  put(monitorPhase, lfoPhase);
}

// A short block: its start as any block's, then each frame as a block of one
// frame, the ring sum and the cycle position carried from frame to frame.
[[gnu::noinline]] void DelayEngine::runShortBlock(const float* inL, const float* inR,
                                                  float* outL, float* outR, int sampleFrames,
                                                  double hostTempo, double hostPpqPos) {
  int cyclePos = startBlock(sampleFrames, hostTempo, hostPpqPos);
  const BlockQuotients& q = quotients;
  const int repeatSwitch = takeBlockConstants();
  Requests h;
  h.peakReset = take(peakResetRequest);
  h.cycleClear = take(cycleIndicatorClear);
  h.delayChange = take(delayChanged);
  const bool engaged = repeatSwitch ? repeatSwitch == 2 : get(repeatEngaged);
  const float fade = repeatSwitch ? kFadeStart : get(fadePos);
  cyclePos = runFrame<true, true>(*block, q, loadPair(inL, inR), outL, outR, cyclePos, fade,
                                  engaged, h);
  for (int j = 1; j < sampleFrames; ++j)
    cyclePos = runFrame<false, false>(*block, q, loadPair(inL + j, inR + j), outL + j,
                                      outR ? outR + j : nullptr, cyclePos, get(fadePos),
                                      get(repeatEngaged), Requests{});
  QUELTA_COUNT(frame, sampleFrames);
  put(monitorPhase, lfoPhase);
}
