#pragma once
// The frames of a short block at the nominal clock: one tick per sample at
// phase 0, the sweep too small to move the period, no fade, no repeat, no
// wrap of a position or of the delay cycle inside the block, and a delay of
// at least the block's length. The reads then come straight from the memory
// the block does not write, and the writes wait until the feedback loop's
// chain is through: the loop keeps only the true chains (limiter sum,
// envelope follower, peak, high cut and feedback), the writes and the
// outputs go two frames to a vector.
// Included by FrameBlock.cpp alone.

#include "EngineBlock.h"

// What the input side leaves for the frame's feedback loop and output.
struct DelayEngine::FrameInput {
  F4 gained;    // the input after the input gain, the dry signal
  F4 filtered;  // the anti-aliasing filter's output
  F4 smoothed;  // input gain, output gain, mix and depth after the smoothers
  float phase;  // the sweep phase before the advance
  float feedback;  // the smoothed feedback amount
};

namespace quelta {

// Pairs a and b of one channel pair each side by side: a in lanes 0 and 1,
// b in lanes 2 and 3.
inline F4 twoFrames(F4 a, F4 b) { return joinLow(a, b); }

// The four values a two-frame vector holds into the memory of each channel:
// frame j's pair at index at, frame j + 1's at index at + 1.
inline void storeTwoFrames(float* left, float* right, int at, F4 v) {
  left[at] = v[0];
  right[at] = v[1];
  left[at + 1] = v[2];
  right[at + 1] = v[3];
}


// 11. The output: dry and wet gains from the smoothed mix and output gain,
// the gained input and the delay output; with power off the guarded input.
[[gnu::always_inline]] inline void frameOutput(bool powerOn, float dlySign, float out, float mix,
                                               F4 gained, F4 d, const float* inL,
                                               const float* inR, float* outL, float* outR) {
  const float wet = flush(mix * out);
  const F4 y0 =
      powerOn ? (out - wet) * gained + (wet * dlySign) * d : guardPair(loadPair(inL, inR));
  if (outR) {
    outL[0] = y0[0];
    outR[0] = y0[1];
  } else {
    outL[0] = 0.5f * (y0[0] + y0[1]);
  }
}

}  // namespace quelta

// The steady frames' feedback loop and outputs, from the input side's f.
// Returns false, with nothing changed, where the frames do not qualify.
template <int Frames>
[[gnu::always_inline]] inline bool DelayEngine::steadyFrames(const Block& b,
                                                           const quelta::BlockQuotients& q,
                                                           const FrameInput (&f)[Frames],
                                                           const float* inL, const float* inR,
                                                           float* outL, float* outR,
                                                           int cyclePos) {
  using namespace quelta;
  // The clock's rate first: the settings with another clock leave at once.
  if (!clock.steadyAt(b.nominalPeriod) || !b.powerOn) return false;
  const int frames = b.frames, readPos = memory.readPos, writePos = memory.writePos;
  int distance = writePos - readPos;
  if (distance < 0) distance += frames;
  if (readPos > frames - Frames || writePos > frames - Frames || distance < Frames ||
      cyclePos + Frames >= q.cycleLength || !(delaySamples >= 3.0f))
    return false;
  float depthMost = 0.0f;
  for (int j = 0; j < Frames; ++j) depthMost = larger(std::fabs(f[j].smoothed[3]), depthMost);
  if (depthMost * 1.5f >= kNegligibleSweep) return false;

  // The ticks' reads; frame j's delay output is the second newest read, the
  // read history's third and fourth values for the first two frames. A
  // negative zero among those, which the read interpolation may turn into
  // +0, leaves the block to the general form.
  const float* const memL = memory.left.get();
  const float* const memR = memory.right.get();
  F4 reads[Frames], delayed[Frames];
  for (int j = 0; j < Frames; ++j)
    reads[j] = loadPair(memL + readPos + j, memR + readPos + j);
  I4 zeros{};
  for (int j = 0; j < Frames; ++j) {
    delayed[j] = j < 2 ? load(outHistory[2 + j]) : reads[j - 2];
    zeros |= negativeZeros(delayed[j]);
  }
  if (eitherChannel(zeros)) return false;

  // The chains. The ring entries the frames replace are kept until the
  // sweep is known not to reach the clock.
  const int window = b.levelWindow;
  F4 sum = ringSum(levelRing, window), hiCut = load(hiCutState), feedback = load(feedbackState);
  int ringPos = levelPos;
  float env = envState, peak = get(peakLevel), envMost = 0.0f;
  F4 writes[Frames], replaced[Frames];
  for (int j = 0; j < Frames; ++j) {
    const F4 w = f[j].filtered + feedback;
    const F4 amp = channelMagnitude(w);
    replaced[j] = load(levelRing[ringPos]);
    sum = (sum + amp) - replaced[j];
    store(levelRing[ringPos], amp);
    if (++ringPos == window) ringPos = 0;
    const F4 gain = limiterGain(sum, b.levelWindowInv4, b.levelWindowQuarter4);
    writes[j] = w * gain;
    envMost = larger(followLevel(gain, amp, b.envCoef, b.envCoefInv, env, peak), envMost);
    hiCut = highCut(b.hiCutOn, delayed[j], hiCut, b.c4, b.cInv4);
    feedback = feedbackOf(hiCut, f[j].feedback, b.fbSign);
  }
  if (depthMost * (1.5f + envMost) >= kNegligibleSweep) [[unlikely]] {
    // Latest first, so that a slot the block passed twice gets its first
    // entry back.
    for (int j = Frames - 1; j >= 0; --j) {
      ringPos = ringPos == 0 ? window - 1 : ringPos - 1;
      store(levelRing[ringPos], replaced[j]);
    }
    return false;
  }
  store(levelSum, sum);
  levelPos = ringPos;
  envState = env;
  put(peakLevel, peak);
  put(clockPeriod, clock.period);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);

  // The writes: frame j's at t = 1 of the write interpolation over the
  // four newest write signals, against the read value at the end of the
  // fade (keep 0, fade 1), two frames to a vector.
  F4 x[Frames + 3];
  for (int k = 0; k < 3; ++k) x[k] = load(inHistory[k + 1]);
  for (int j = 0; j < Frames; ++j) x[j + 3] = writes[j];
  float* const writeL = memory.left.get() + writePos;
  float* const writeR = memory.right.get() + writePos;
  const F4 keep = splat(0.0f), fade = splat(1.0f);
  int j = 0;
  for (; j + 2 <= Frames; j += 2) {
    const RunCubic c(twoFrames(x[j], x[j + 1]), twoFrames(x[j + 1], x[j + 2]),
                     twoFrames(x[j + 2], x[j + 3]), twoFrames(x[j + 3], x[j + 4]));
    storeTwoFrames(writeL, writeR, j,
                   keep * twoFrames(reads[j], reads[j + 1]) + fade * c.atOne());
  }
  if (j < Frames) {
    const F4 v = keep * reads[j] + fade * PairCubic(x[j], x[j + 1], x[j + 2], x[j + 3]).atOne();
    writeL[j] = v[0];
    writeR[j] = v[1];
  }
  for (int k = 0; k < 4; ++k) {
    const int at = Frames - 4 + k;
    store(inHistory[k], x[at + 3]);
    store(outHistory[k], at >= 0 ? reads[at] : load(outHistory[k + Frames]));
  }
  memory.readPos = readPos + Frames == frames ? 0 : readPos + Frames;
  memory.writePos = writePos + Frames == frames ? 0 : writePos + Frames;

  // Delay-cycle step without a wrap: the positions run from cyclePos + 1 to
  // cyclePos + Frames, near a boundary where the first or the last is.
  const unsigned first = static_cast<unsigned>(cyclePos + 1 - b.boundaryWindow);
  const unsigned last = static_cast<unsigned>(cyclePos + Frames - b.boundaryWindow);
  if (first >= q.flagSpan || last >= q.flagSpan) put(cycleIndicator, true);

  // The outputs, two frames to a vector.
  const F4 dlySign = splat(b.dlySign);
  j = 0;
  for (; j + 2 <= Frames; j += 2) {
    const F4 out = F4{f[j].smoothed[1], f[j].smoothed[1], f[j + 1].smoothed[1],
                      f[j + 1].smoothed[1]};
    const F4 mix = F4{f[j].smoothed[2], f[j].smoothed[2], f[j + 1].smoothed[2],
                      f[j + 1].smoothed[2]};
    const F4 wet = flush(mix * out);
    const F4 y = (out - wet) * twoFrames(f[j].gained, f[j + 1].gained) +
                 (wet * dlySign) * twoFrames(delayed[j], delayed[j + 1]);
    if (outR) {
      storeTwoFrames(outL, outR, j, y);
    } else {
      outL[j] = 0.5f * (y[0] + y[1]);
      outL[j + 1] = 0.5f * (y[2] + y[3]);
    }
  }
  if (j < Frames) frameOutput(true, b.dlySign, f[j].smoothed[1], f[j].smoothed[2], f[j].gained,
                              delayed[j], inL + j, inR + j, outL + j, outR ? outR + j : nullptr);
  QUELTA_COUNT(steadyFrame, Frames);
  return true;
}
