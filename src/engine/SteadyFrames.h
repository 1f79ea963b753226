#pragma once
// The frames of a short block at the nominal clock: one tick per sample at
// phase 0, the sweep too small to move the period, no fade, no repeat, no
// wrap of a position or of the delay cycle inside the block, and a delay of
// at least the block's length. The reads then come straight from the memory
// the block does not write, and the writes wait until the feedback loop's
// chain is through: the loop keeps only the true chains (limiter sum,
// envelope follower, peak, high cut and feedback). The input guard, the
// outputs and the writes go four frames to a run of each channel up to the
// last multiple of four, two frames to a vector beyond it.
// Included by FrameBlock.cpp alone.

#include <algorithm>
#include <type_traits>

#include "EngineBlock.h"

// What the input side leaves for the frame's feedback loop and output.
struct DelayEngine::FrameInput {
  F4 gained;    // the input after the input gain, the dry signal
  F4 filtered;  // the anti-aliasing filter's output
  F4 smoothed;  // input gain, output gain, mix and depth after the smoothers
  float phase;  // the sweep phase before the advance
  float feedback;  // the smoothed feedback amount
};

// The input side's running state, taken from the fields and put back. A
// block of one frame runs the anti-aliasing sections one after the other, a
// longer one runs them side by side in the cascade's lanes.
struct DelayEngine::InputState {
  quelta::History s1;  // the first section's x1, x2, y1, y2
  F4 s2y1, s2y2;       // the second section's y1, y2 (its x1, x2 are the first's y1, y2)
  quelta::Cascade cascade{quelta::History{}, quelta::History{}};
  F4 smoothed;  // input gain, output gain, mix, depth
  float offset, feedback, phase;
};

namespace quelta {


// 11. The output: dry and wet gains from the smoothed mix and output gain,
// the gained input and the delay output; with power off the guarded input.
[[gnu::always_inline]] inline F4 frameMix(float dlySign, float out, float mix, F4 gained, F4 d) {
  const float wet = flush(mix * out);
  return (out - wet) * gained + (wet * dlySign) * d;
}
[[gnu::always_inline]] inline void storeFrame(F4 y, float* outL, float* outR) {
  if (outR) {
    outL[0] = y[0];
    outR[0] = y[1];
  } else {
    outL[0] = 0.5f * (y[0] + y[1]);
  }
}
[[gnu::always_inline]] inline void frameOutput(bool powerOn, float dlySign, float out, float mix,
                                               F4 gained, F4 d, const float* inL,
                                               const float* inR, float* outL, float* outR) {
  storeFrame(powerOn ? frameMix(dlySign, out, mix, gained, d) : guardPair(loadPair(inL, inR)),
             outL, outR);
}

// A step for each of the frames J .. Frames - 1, J a constant.
template <int J, int Frames, class Step>
[[gnu::always_inline]] inline void eachFrame(const Step& step) {
  step(std::integral_constant<int, J>{});
  if constexpr (J + 1 < Frames) eachFrame<J + 1, Frames>(step);
}

// From this many frames on the anti-aliasing sections run side by side in
// the cascade, where the saving outweighs its packing.
constexpr int kCascadeFrames = 4;

// A steady block too short to read in its feedback loop keeps neither the
// read pointers nor the room live across the chain (fewer registers to
// save), and takes the high cut's switch in it; the others have a form for
// each switch, which keeps its test out of the chain.
template <int Frames>
constexpr bool kSteadyFewLive = Frames < 3;

}  // namespace quelta

// The steady frames, input side, feedback loop and outputs frame by frame.
// The memory writes and the state wait until the frames are known to
// qualify: the sweep too small to reach the clock and no delay output a
// negative zero (which the read interpolation may turn into +0). Returns
// false, with nothing of the state changed, where they do not; a block of
// one frame whose input side is through by then goes on to the general loop
// itself.
template <int Frames, bool HiCut>
[[gnu::always_inline]] inline bool DelayEngine::steadyFrames(const Block& b,
                                                           const quelta::BlockQuotients& q,
                                                           const float* inL, const float* inR,
                                                           float* outL, float* outR,
                                                           int cyclePos, int room) {
  using namespace quelta;
  const int frames = b.frames, readPos = memory.readPos, writePos = memory.writePos;
  // A block of few live values forms the read pointers after the chain and
  // takes its length off the field, which holds the room where the room was
  // found here.
  constexpr bool kFewLive = kSteadyFewLive<Frames>;
  constexpr int kLeast = Frames > 3 ? Frames : 3;
  if (room < kLeast) [[unlikely]] {
    // The caller has seen the clock's rate 1 and phase 0, fade 1 and no
    // repeat; the period must be the one every sample forms while the sweep
    // cannot reach it.
    if (clock.period != b.nominalPeriod || !b.powerOn) return false;
    // The room: the frames each position has before the memory's last
    // frame, and the write position's distance ahead of the read position,
    // the delay's whole samples (behind it, a wrap between them, it is at
    // least frames - readPos). A room of at least 3 says that the memory is
    // not bypassed, at least the block's length that its reads precede its
    // writes and that neither position wraps inside the block; it lasts
    // while the positions move together.
    const unsigned distance = static_cast<unsigned>(writePos - readPos);
    const unsigned ends = std::min(static_cast<unsigned>(frames - 1 - readPos),
                                   static_cast<unsigned>(frames - 1 - writePos));
    room = static_cast<int>(std::min(ends, distance));
    if (room < kLeast) return false;
    // Where the frames do not qualify after all, the general form clears it.
    if constexpr (kFewLive) steadyRoom = room;
    // The monitor's period, which the steady blocks of the room keep (where
    // the frames do not qualify after all, the general form writes its own).
    put(clockPeriod, clock.period);
  }
  // (A short block against the length less its own, so that the position's
  // sum does not outlive the test.)
  if (kFewLive ? cyclePos >= q.cycleLength - Frames : cyclePos + Frames >= q.cycleLength)
    return false;

  const float* const readL = memory.left.get() + readPos;
  const float* const readR = memory.right.get() + readPos;
  const auto readAt = [&](int j) __attribute__((always_inline)) {
    if constexpr (kFewLive)
      return loadPair(memory.left.get() + memory.readPos + j,
                      memory.right.get() + memory.readPos + j);
    else
      return loadPair(readL + j, readR + j);
  };
  constexpr bool cascaded = Frames >= kCascadeFrames;
  // The frames in runs of four, the block's but for a rest under four.
  constexpr int kRunFrames = Frames & ~3;
  InputState s;
  FrameInput f[Frames];
  F4 in[4];
  const int window = b.levelWindow;
  F4 sum = ringSum(levelRing, levelWindow), hiCut = load(hiCutState);
  F4 feedback = load(feedbackState);
  // The level ring's slot: a pointer, which a block of one frame leaves for
  // the index alone, so that neither the ring's start nor its end is live
  // beside it.
  constexpr bool kSlotIndex = Frames == 1;
  int slotIndex = levelPos;
  LanePair* slot = levelRing + levelPos;
  LanePair* const ringEnd = levelRing + window;
  float env = envState, peak = get(peakLevel), envMost = 0.0f;
  // The largest |depth| and the negative zeros among the delay outputs: of
  // the runs lane by lane, of the frames beyond them as pairs (depth lane 3).
  F4 smoothedMost{}, depthMost4{};
  I4 zeros{}, runZeros{};
  F4 writes[Frames], replaced[Frames];
  // The outputs of the runs, both channels, and of frames j and j + 1
  // beyond them, as frameMix forms them, kept until the frames are known to
  // qualify; an odd last frame's on its own.
  F4 runLeft[kRunFrames / 4 + 1], runRight[kRunFrames / 4 + 1];
  F4 delayed[Frames], mixed[Frames / 2 + 1];
  const F4 dlySign = splat(b.dlySign);
  const auto pairMix = [&](int j) __attribute__((always_inline)) {
    const F4 gains0 = f[j].smoothed, gains1 = f[j + 1].smoothed;
    const F4 out = shuffle<1, 1, 5, 5>(gains0, gains1), mix = shuffle<2, 2, 6, 6>(gains0, gains1);
    const F4 wet = flush(mix * out);
    return (out - wet) * twoFrames(f[j].gained, f[j + 1].gained) +
           (wet * dlySign) * twoFrames(delayed[j], delayed[j + 1]);
  };
  // The run of frames k .. k + 3: its delay outputs are the memory from
  // two frames before the read position on, the read history's third and
  // fourth values before the first run's.
  const auto runMix = [&](int k) __attribute__((always_inline)) {
    F4 dL, dR;
    if (k == 0) {
      const F4 before = shuffle<0, 4, 1, 5>(load(outHistory[2]), load(outHistory[3]));
      dL = shuffle<0, 1, 4, 5>(before, loadPair(readL));
      dR = shuffle<2, 3, 4, 5>(before, loadPair(readR));
    } else {
      dL = loadRun(readL + k - 2);
      dR = loadRun(readR + k - 2);
    }
    runZeros |= negativeZeros(dL) | negativeZeros(dR);
    const MixRun m(f[k].smoothed, f[k + 1].smoothed, f[k + 2].smoothed, f[k + 3].smoothed,
                   dlySign);
    depthMost4 = largerLanes(magnitude(m.depth), depthMost4);
    F4 gL, gR;
    channelRuns(f[k].gained, f[k + 1].gained, f[k + 2].gained, f[k + 3].gained, gL, gR);
    runLeft[k / 4] = m.of(gL, dL);
    runRight[k / 4] = m.of(gR, dR);
  };
  // Frame j's feedback loop: its delay output is the second newest read,
  // the read history's third and fourth values for the first two frames.
  const auto loop = [&](int j) __attribute__((always_inline)) {
    const F4 d = j < 2 ? load(outHistory[2 + j]) : loadPair(readL + j - 2, readR + j - 2);
    if (j >= kRunFrames) {
      zeros |= negativeZeros(d);
      smoothedMost = largerLanes(magnitude(f[j].smoothed), smoothedMost);
      delayed[j] = d;
    }
    const F4 w = f[j].filtered + feedback;
    const F4 amp = channelMagnitude(w);
    LanePair& entry = kSlotIndex ? levelRing[slotIndex] : *slot;
    replaced[j] = load(entry);
    sum = (sum + amp) - replaced[j];
    store(entry, amp);
    if constexpr (kSlotIndex) {
      if (++slotIndex == window) slotIndex = 0;
    } else if (++slot == ringEnd) {
      slot = levelRing;
    }
    const F4 gain = limiterGain(sum, b.levelWindowInv4, b.levelWindowQuarter4);
    writes[j] = w * gain;
    envMost = larger(followLevel(gain, amp, b.envCoef, b.envCoefInv, env, peak), envMost);
    hiCut = highCut(kFewLive ? b.hiCutOn : HiCut, d, hiCut, b.c4, b.cInv4);
    feedback = feedbackOf(hiCut, f[j].feedback, b.fbSign);
    if (j < kRunFrames) return;
    if ((j - kRunFrames) % 2 == 1)
      mixed[j / 2] = pairMix(j - 1);
    else if (j == Frames - 1)
      mixed[j / 2] = frameMix(b.dlySign, f[j].smoothed[1], f[j].smoothed[2], f[j].gained, d);
  };
  // In the cascade a frame's filter output comes with the next frame's input.
  // The input side holds for either form: a block of one frame puts its
  // state back before the loop, whose registers it then leaves free, and
  // where the frame does not qualify hands it to the general loop
  // (lateFrames); a longer block keeps its values to the end, cheaper than
  // handing its frames' inputs over through memory.
  constexpr bool inputFirst = Frames == 1;
  eachFrame<0, Frames>([&](auto frame) __attribute__((always_inline)) {
    constexpr int J = decltype(frame)::value;
    if constexpr (J < kRunFrames && J % 4 == 0) guardedPairs(inL + J, inR + J, in);
    const F4 guarded = J < kRunFrames ? in[J % 4] : guardPair(loadPair(inL + J, inR + J));
    f[J] = frameInput<J == 0, J == Frames - 1, cascaded>(b, s, guarded,
                                                         J > 0 ? &f[J - 1] : nullptr);
    if constexpr (inputFirst) putInputState<cascaded>(s);
    if constexpr (!cascaded) loop(J);
    else if constexpr (J > 0) loop(J - 1);
    if constexpr (J < kRunFrames && J % 4 == 3) runMix(J - 3);
  });
  if constexpr (cascaded) loop(Frames - 1);

  float depthMost = smoothedMost[3];
  bool zero = eitherChannel(zeros);
  if constexpr (kRunFrames > 0) {
    depthMost = larger(depthMost, largestLane(depthMost4));
    zero = zero || anyLane(runZeros);
  }
  if (zero || depthMost * (1.5f + envMost) >= kNegligibleSweep) [[unlikely]] {
    // Latest first, so that a slot the block passed twice gets its first
    // entry back.
    if constexpr (kSlotIndex) {
      store(levelRing[levelPos], replaced[0]);
    } else {
      for (int j = Frames - 1; j >= 0; --j) {
        slot = (slot == levelRing ? ringEnd : slot) - 1;
        store(*slot, replaced[j]);
      }
    }
    if constexpr (inputFirst) {
      lateFrames<Frames>(f, inL, inR, outL, outR, exactCycle(cyclePos));
      return true;
    } else {
      return false;
    }
  }
  if constexpr (!inputFirst) putInputState<cascaded>(s);
  store(levelSum, sum);
  levelPos = kSlotIndex ? slotIndex : static_cast<int>(slot - levelRing);
  envState = env;
  put(peakLevel, peak);
  store(hiCutState, hiCut);
  store(feedbackState, feedback);

  // The writes: frame j's at t = 1 of the write interpolation over the
  // four newest write signals, against the read value at the end of the
  // fade (keep 0, fade 1), two frames to a vector (a run's as runs).
  F4 x[Frames + 3];
  for (int k = 0; k < 3; ++k) x[k] = load(inHistory[k + 1]);
  for (int j = 0; j < Frames; ++j) x[j + 3] = writes[j];
  const auto twoWrites = [&](int j) { return twoFrames(x[j], x[j + 1]); };
  float* const writeL = memory.left.get() + writePos;
  float* const writeR = memory.right.get() + writePos;
  // The reads before the writes: a read position one frame ahead of the
  // write position (the longest delay) reads what the next frame writes.
  // A run's reads lie ahead of every earlier frame's writes.
  F4 reads[Frames];
  for (int j = kRunFrames; j < Frames; ++j) reads[j] = readAt(j);
  const auto read = [&](int j) { return reads[j]; };
  for (int k = 0; k < 4; ++k) {
    const int at = Frames - 4 + k;
    store(outHistory[k], at >= kRunFrames ? read(at)
                         : at >= 0        ? readAt(at)
                                          : load(outHistory[k + Frames]));
  }
  const F4 keep = splat(0.0f), fade = splat(1.0f);
  const auto cubicAt = [&](int j) {
    return RunCubic(twoWrites(j), twoWrites(j + 1), twoWrites(j + 2), twoWrites(j + 3));
  };
  for (int j = 0; j < kRunFrames; j += 4) {
    const F4 first = cubicAt(j).atOne(), second = cubicAt(j + 2).atOne();
    storeRun(writeL + j, keep * loadRun(readL + j) + fade * shuffle<0, 2, 4, 6>(first, second));
    storeRun(writeR + j, keep * loadRun(readR + j) + fade * shuffle<1, 3, 5, 7>(first, second));
  }
  int j = kRunFrames;
  for (; j + 2 <= Frames; j += 2)
    storeTwoFrames(writeL, writeR, j,
                   keep * twoFrames(read(j), read(j + 1)) + fade * cubicAt(j).atOne());
  if (j < Frames) {
    const F4 v = keep * read(j) + fade * PairCubic(x[j], x[j + 1], x[j + 2], x[j + 3]).atOne();
    writeL[j] = v[0];
    writeR[j] = v[1];
  }
  for (int k = 0; k < 4; ++k) store(inHistory[k], x[Frames - 1 + k]);
  memory.readPos = readPos + Frames;
  memory.writePos = writePos + Frames;
  if constexpr (kFewLive)
    steadyRoom -= Frames;
  else
    steadyRoom = room - Frames;

  // Delay-cycle step without a wrap: the positions run from cyclePos + 1 to
  // cyclePos + Frames, near a boundary where the first or the last is (none
  // is in a quiet block).
  if (cyclePos != kQuietCycle) {
    const unsigned first = static_cast<unsigned>(cyclePos + 1 - b.boundaryWindow);
    const unsigned last = static_cast<unsigned>(cyclePos + Frames - b.boundaryWindow);
    if (first >= q.flagSpan || last >= q.flagSpan) put(cycleIndicator, true);
  }
  // The outputs last: the output buffers may be the input buffers, which the
  // general form reads again where the frames do not qualify.
  for (int k = 0; k < kRunFrames; k += 4) {
    const F4 left = runLeft[k / 4], right = runRight[k / 4];
    if (outR) {
      storeRun(outL + k, left);
      storeRun(outR + k, right);
    } else {
      storeRun(outL + k, splat(0.5f) * (left + right));
    }
  }
  for (int j = kRunFrames; j + 1 < Frames; j += 2) {
    const F4 y = mixed[j / 2];
    if (outR)
      storeTwoFrames(outL, outR, j, y);
    else
      storeLowPair(outL + j, splat(0.5f) * (shuffle<0, 2, 0, 2>(y, y) + shuffle<1, 3, 1, 3>(y, y)));
  }
  if constexpr (Frames % 2 == 1)
    storeFrame(mixed[Frames / 2], outL + Frames - 1, outR ? outR + Frames - 1 : nullptr);
  QUELTA_COUNT(steadyFrame, Frames);
  return true;
}

// The steady form's ways in from the block start (FrameBlock.cpp), a form
// for each switch of the high cut.
template <int Frames, bool HiCut>
[[gnu::noinline]] void DelayEngine::cycleSteadyBlock(const float* inL, const float* inR,
                                                     float* outL, float* outR) {
  using namespace quelta;
  const int cyclePos =
      cyclePositionSeekingQuiet(quotients, beatPosition, boundaryWindow, kShortBlock);
  steadyBlock<Frames, HiCut>(inL, inR, outL, outR, cyclePos);
}

// The frames of a block without a change, in the steady form where they
// qualify, else in the general form. Within the steady room the fade and
// repeat are the last steady block's.
template <int Frames, bool HiCut>
[[gnu::noinline, gnu::flatten]] void DelayEngine::steadyBlock(const float* inL, const float* inR,
                                                              float* outL, float* outR,
                                                              int cyclePos) {
  using namespace quelta;
  const int room = steadyRoom;
  constexpr int kLeast = Frames > 3 ? Frames : 3;
  if ((room >= kLeast || (floatBits(get(fadePos)) == floatBits(1.0f) && !get(repeatEngaged))) &&
      steadyFrames<Frames, HiCut>(*block, quotients, inL, inR, outL, outR, cyclePos, room))
    return;
  generalBlock<Frames>(inL, inR, outL, outR, exactCycle(cyclePos));
}

template <int Frames>
[[gnu::noinline, gnu::flatten]] void DelayEngine::lateFrames(const FrameInput (&f)[Frames],
                                                            const float* inL, const float* inR,
                                                            float* outL, float* outR,
                                                            int cyclePos) {
  steadyRoom = 0;
  loopFrames<Frames>(*block, quotients, f, inL, inR, outL, outR, cyclePos, quelta::get(fadePos),
                     false, Requests{});
}
