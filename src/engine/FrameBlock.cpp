// The frame path: blocks of 1 .. kShortBlock frames, the steps of a sample
// frame by frame from the state fields, without the front arrays or the
// block exchange. Blocks at the nominal clock take the steady form
// (SteadyFrames.h); the rest, and every block after a change, the general
// form here.

#include <cmath>
#include <type_traits>

#include "SteadyFrames.h"

using namespace quelta;

// The steps of a sample (as the front stretch and the segment loop take
// them) from the same kernels, in two halves: the input side, which depends
// on the input and the smoothers alone, and the feedback loop. A block runs
// the input side of all its frames first: its stores go to the frames'
// locals only, so that its state stays in registers from frame to frame, and
// the feedback loop's state then has the registers to itself. Each part
// reads a state value from its field where its first frame first needs it
// and its last frame writes it back as soon as it is final (the input side's
// state goes back once its last frame is through), so that a block of one
// frame works on the fields in place.
template <bool Cascaded>
[[gnu::always_inline]] inline void DelayEngine::takeInputState(InputState& s) const {
  if constexpr (Cascaded) {
    s.cascade = Cascade(History::from(lpf1), History::from(lpf2));
  } else {
    s.s1 = History::from(lpf1);
    s.s2y1 = load(lpf2[2]);
    s.s2y2 = load(lpf2[3]);
  }
  s.smoothed = F4{inputGain, outputGain, mixSmoothed, depthSmoothed};
  s.offset = denormalOffset;
  s.feedback = feedbackSmoothed;
  s.phase = lfoPhase;
}

template <bool Cascaded>
[[gnu::always_inline]] inline void DelayEngine::putInputState(const InputState& s) {
  if constexpr (Cascaded) {
    History s1, s2;
    s.cascade.unpack(s1, s2);
    s1.to(lpf1);
    s2.to(lpf2);
  } else {
    s.s1.to(lpf1);
    History{s.s1.h2, s.s1.h3, s.s2y1, s.s2y2}.to(lpf2);
  }
  inputGain = s.smoothed[0];
  outputGain = s.smoothed[1];
  mixSmoothed = s.smoothed[2];
  depthSmoothed = s.smoothed[3];
  denormalOffset = s.offset;
  feedbackSmoothed = s.feedback;
  lfoPhase = s.phase;
  put(monitorPhase, s.phase);
}

// The input side of a frame from its guarded input. The first frame of a
// block takes the state from the fields. In the cascade a frame's filter
// output comes with the next frame's input: it goes to the frame before.
template <bool First, bool Last, bool Cascaded>
[[gnu::always_inline]] inline DelayEngine::FrameInput DelayEngine::frameInput(const Block& b,
                                                                             InputState& s,
                                                                             const F4 guarded,
                                                                             FrameInput* before) {
  if constexpr (First) takeInputState<Cascaded>(s);
  FrameInput f;
  // 1. Input gain, with the denormal offset whose sign flips every sample.
  const float o = -s.offset;
  s.offset = o;
  const F4 x = guarded * s.smoothed[0] + o;
  f.gained = x;

  // 2. Anti-aliasing low-pass: two sections per channel. The second
  // section's inputs are the first one's outputs: its x1 and x2 are the
  // first section's y1 and y2.
  if constexpr (Cascaded) {
    if constexpr (First)
      s.cascade.start(b.lpf4, x);
    else
      before->filtered = s.cascade.step(b.lpf4, x);
    if constexpr (Last) f.filtered = s.cascade.finish(b.lpf4);
  } else {
    const History s1 = s.s1;
    const F4 f1 = sectionOutput(b.lpf4, x, s1.h0, s1.h1, s1.h2, s1.h3);
    f.filtered = sectionOutput(b.lpf4, f1, s1.h2, s1.h3, s.s2y1, s.s2y2);
    s.s1 = {x, s1.h0, flush(f1), s1.h2};
    s.s2y2 = s.s2y1;
    s.s2y1 = flush(f.filtered);
  }

  // 3. 30 Hz smoothers, the feedback amount's among them.
  s.smoothed = (b.targetTerms4 + b.a4 * s.smoothed) + o;
  f.smoothed = s.smoothed;
  float fbAmount = b.feedbackTerm + b.a * s.feedback;
  if (std::fabs(fbAmount) < kFeedbackSnap) fbAmount = 0.0f;
  s.feedback = fbAmount;
  f.feedback = fbAmount;

  // 4. Sweep phase; the clock step takes the phase before the advance.
  f.phase = s.phase;
  float phase = s.phase + b.lfoIncrement;
  if (phase >= kPi) [[unlikely]] phase = phase - kTwoPi;
  s.phase = phase;
  return f;
}

// The input side of every frame of a block, on the state taken from the
// fields; the caller puts it back.
template <int Frames>
[[gnu::always_inline]] inline void DelayEngine::inputSide(const Block& b, const float* inL,
                                                        const float* inR, InputState& s,
                                                        FrameInput (&f)[Frames]) {
  constexpr bool cascaded = Frames >= kCascadeFrames;
  eachFrame<0, Frames>([&](auto j) __attribute__((always_inline)) {
    constexpr int J = decltype(j)::value;
    f[J] = frameInput<J == 0, J == Frames - 1, cascaded>(
        b, s, guardPair(loadPair(inL + J, inR + J)), J > 0 ? &f[J - 1] : nullptr);
  });
}

// The feedback loop's running state from frame to frame of a block.
struct DelayEngine::LoopState {
  History x, y;  // the write and the read interpolation's inputs
  F4 sum, hiCut, feedback;
  int ringPos, writePos, readPos;
  float env, peak, fade;
  bool engaged;
};

// The feedback loop of the frame at cycle position cyclePos; returns the
// next frame's position and leaves the delay output in d. The first frame
// of a block reads each state value from its field where it first needs
// it (the ring sum formed from the ring's entries, the requests and the
// block start's fade and repeat state handed over); the last one writes
// each back as soon as it is final; frames between keep them in s.
template <bool First, bool Last>
[[gnu::always_inline]] inline int DelayEngine::frameLoop(const Block& b, const BlockQuotients& q,
                                                       const FrameInput& f, LoopState& s,
                                                       int cyclePos, const Requests& h,
                                                       F4& delayed) {
  // 5. Level limiter over the ring sum, envelope follower and peak meter.
  if constexpr (First) s.feedback = load(feedbackState);
  F4 w = f.filtered + s.feedback;
  const F4 amp = channelMagnitude(w);
  if constexpr (First) {
    s.sum = ringSum(levelRing, levelWindow);
    s.ringPos = levelPos;
  }
  s.sum = (s.sum + amp) - load(levelRing[s.ringPos]);
  store(levelRing[s.ringPos], amp);
  if constexpr (Last) store(levelSum, s.sum);
  if (++s.ringPos == b.levelWindow) s.ringPos = 0;
  if constexpr (Last) levelPos = s.ringPos;
  const F4 gain = limiterGain(s.sum, b.levelWindowInv4, b.levelWindowQuarter4);
  w = w * gain;
  if constexpr (First) {
    s.env = envState;
    s.peak = h.peakReset ? 0.0f : get(peakLevel);
  }
  const float env = followLevel(gain, amp, b.envCoef, b.envCoefInv, s.env, s.peak);
  if constexpr (Last) {
    envState = s.env;
    put(peakLevel, s.peak);
  }

  // 6. Sweep and clock period.
  const float period =
      samplePeriod(f.smoothed[3], f.phase, env, b.sine, b.env, b.periodicWeight, b.envWeight,
                   b.scaledVco, b.clockFactor, b.nominalPeriod);
  if constexpr (Last) put(clockPeriod, period);

  // 7. The clock and its writes into the delay memory, the read
  // interpolation; delays under 3 samples bypass the memory.
  if constexpr (First) s.x = History::from(inHistory);
  s.x.push(w);
  if constexpr (Last) s.x.to(inHistory);
  if constexpr (First) {
    s.y = History::from(outHistory);
    s.writePos = memory.writePos;
    s.readPos = memory.readPos;
  }
  const bool repeat = s.engaged;
  const DelayTap tap{memory.left.get(), memory.right.get(), b.frames, s.readPos, s.writePos,
                     s.fade, b.fadeGrowth, repeat, s.y};
  clock.step(period, tap, s.x);
  if constexpr (Last) s.y.to(outHistory);
  F4 d = readInterpolation(s.y, clock.phase);
  if (!repeat && delaySamples < 3.0f) d = w;
  delayed = d;

  // 8. A new delay time places the read position.
  if (First && h.delayChange) [[unlikely]] {
    delaySamples = b.sampleRate * get(delayMs) / 1000.0f;
    s.readPos = readPlacement(s.writePos, delaySamples, b.frames);
  }
  if constexpr (Last) {
    memory.writePos = s.writePos;
    memory.readPos = s.readPos;
  }

  // 9. Feedback path with its high cut.
  if constexpr (First) s.hiCut = load(hiCutState);
  s.hiCut = highCut(b.hiCutOn, d, s.hiCut, b.c4, b.cInv4);
  if constexpr (Last) store(hiCutState, s.hiCut);
  // The last frame's feedback amount is the field's, read back rather than
  // kept through the loop.
  const float amount = Last ? feedbackSmoothed : f.feedback;
  s.feedback = repeat ? s.hiCut : feedbackOf(s.hiCut, amount, b.fbSign);
  if constexpr (Last) store(feedbackState, s.feedback);

  // 10. Delay-cycle step. The frame's own position, the one after its wrap
  // and the one the next block starts from are tested: without a wrap the
  // frame's position p is the one after the step, and p or p + 1 is near a
  // boundary when p < boundary or p >= cycleLength - boundary (the flag span
  // of the quotients tests both in one comparison). A wrap is near itself.
  // The cycle indicator and the repeat state, which only the audio thread
  // writes but for the requests, are written where they change.
  int cycleNext = cyclePos + 1;
  if (First && h.cycleClear) put(cycleIndicator, false);
  if (cycleNext < q.cycleLength) [[likely]] {
    if (static_cast<unsigned>(cycleNext - b.boundaryWindow) >= q.flagSpan)
      put(cycleIndicator, true);
  } else {
    cycleStep(cyclePos, q.cycleLength, s.engaged, b.rptInfOn, s.fade);
    cycleNext = cyclePos;
    put(repeatEngaged, s.engaged);
    put(cycleIndicator, true);
  }
  if constexpr (Last) put(fadePos, s.fade);
  return cycleNext;
}

// The frames of a block of Frames frames from cycle position cyclePos, fade
// and repeat state as the block start hands them over: the input side of
// every frame, then their feedback loops, then their outputs. The frame
// count is a constant, so that the values of a part stay in registers from
// frame to frame and the frames' values from part to part.
template <int Frames>
[[gnu::always_inline]] inline void DelayEngine::runFrames(const Block& b,
                                                        const BlockQuotients& q,
                                                        const float* inL, const float* inR,
                                                        float* outL, float* outR, int cyclePos,
                                                        float fade, bool engaged,
                                                        const Requests& h) {
  InputState s;
  FrameInput f[Frames];
  inputSide<Frames>(b, inL, inR, s, f);
  putInputState<(Frames >= kCascadeFrames)>(s);
  loopFrames<Frames>(b, q, f, inL, inR, outL, outR, cyclePos, fade, engaged, h);
}

// The feedback loops and the outputs of the frames whose input side is
// through and back in the fields.
template <int Frames>
[[gnu::always_inline]] inline void DelayEngine::loopFrames(const Block& b,
                                                         const BlockQuotients& q,
                                                         const FrameInput (&f)[Frames],
                                                         const float* inL, const float* inR,
                                                         float* outL, float* outR, int cyclePos,
                                                         float fade, bool engaged,
                                                         const Requests& h) {
  LoopState l;
  l.fade = fade;
  l.engaged = engaged;
  F4 d[Frames];
  eachFrame<0, Frames>([&](auto j) __attribute__((always_inline)) {
    constexpr int J = decltype(j)::value;
    cyclePos = frameLoop<J == 0, J == Frames - 1>(b, q, f[J], l, cyclePos, h, d[J]);
  });
  // The outputs; the last frame's gains and gained input are the fields'
  // values, read back rather than kept through the feedback loop.
  for (int j = 0; j + 1 < Frames; ++j)
    frameOutput(b.powerOn, b.dlySign, f[j].smoothed[1], f[j].smoothed[2], f[j].gained, d[j],
                inL + j, inR + j, outL + j, outR ? outR + j : nullptr);
  constexpr int last = Frames - 1;
  frameOutput(b.powerOn, b.dlySign, outputGain, mixSmoothed, load(lpf1[0]), d[last], inL + last,
              inR + last, outL + last, outR ? outR + last : nullptr);
  QUELTA_COUNT(frame, Frames);
}

// A block of Frames frames, 1 .. kShortBlock: the block start and the
// frames, in a function of its own that process() passes the block on to
// before anything for longer blocks is set up. While neither the settings
// nor a request nor the tempo has changed since the frame path last looked,
// the block has no request to consume and its block constants and quotients
// stand: every change of the tempo or the delay time raises the settings
// count, and the block loop forms the constants and quotients of the same
// settings alike.
template <int Frames>
[[gnu::noinline, gnu::flatten]] void DelayEngine::frameBlock(const float* inL, const float* inR,
                                                             float* outL, float* outR,
                                                             double hostTempo,
                                                             double hostPpqPos) {
  const bool tempoMoved = takeHostTempo(hostTempo);
  const unsigned generation = settingsGeneration.load(std::memory_order_acquire);
  if (generation != frameGeneration || tempoMoved) [[unlikely]] {
    changedFrameBlock<Frames>(inL, inR, outL, outR, hostPpqPos, generation);
    return;
  }
  songPosition(quotients, Frames, hostPpqPos, beatPosition);
  // The block goes on to one form or the other, each in a function of its
  // own so that neither pays for the other's registers; the clock's rate and
  // phase pick the steady form's candidates (compared by their bits: a phase
  // of -0 is left to the general form). A steady candidate whose song
  // position lies in the quiet span goes on with kQuietCycle for its cycle
  // position, which it needs only to test it; the others find theirs, and
  // from a quiet one the next span.
  constexpr int kLeast = Frames > 3 ? Frames : 3;
  if (steadyRoom >= kLeast ||
      (floatBits(clock.rate) == floatBits(1.0f) && floatBits(clock.phase) == 0u)) {
    const float beat = beatPosition;
    const bool quiet = beat >= quotients.quietFrom && beat <= quotients.quietTo;
    const auto steady = [&](auto hiCut) __attribute__((always_inline)) {
      constexpr bool kOn = decltype(hiCut)::value;
      quiet ? steadyBlock<Frames, kOn>(inL, inR, outL, outR, kQuietCycle)
            : cycleSteadyBlock<Frames, kOn>(inL, inR, outL, outR);
    };
    if constexpr (!kSteadyFewLive<Frames>)
      if (block->hiCutOn) return steady(std::true_type{});
    steady(std::false_type{});
  } else {
    generalBlock<Frames>(inL, inR, outL, outR, cyclePositionAt(quotients, beatPosition));
  }
}

template <int Frames>
[[gnu::noinline, gnu::flatten]] void DelayEngine::generalBlock(const float* inL,
                                                               const float* inR, float* outL,
                                                               float* outR, int cyclePos) {
  steadyRoom = 0;
  runFrames<Frames>(*block, quotients, inL, inR, outL, outR, cyclePos, get(fadePos),
                    get(repeatEngaged), Requests{});
}

// The block after a change: the requests are taken (each sees the values
// raised with it), then the block constants and the quotients are formed
// anew from the settings. A repeat switch hands over its state through its
// request.
template <int Frames>
[[gnu::noinline, gnu::flatten]] void DelayEngine::changedFrameBlock(
    const float* inL, const float* inR, float* outL, float* outR, double hostPpqPos,
    unsigned generation) {
  frameGeneration = blockGeneration = generation;
  steadyRoom = 0;
  Requests h;
  h.peakReset = take(peakResetRequest);
  h.cycleClear = take(cycleIndicatorClear);
  h.delayChange = take(delayChanged);
  const int repeatSwitch = take(repeatRequest);
  rebuildBlock(get(sampleRate));
  formQuotients(quotients);
  const int cyclePos = cyclePosition(quotients, Frames, hostPpqPos, beatPosition);
  const bool engaged = repeatSwitch ? repeatSwitch == 2 : get(repeatEngaged);
  if (repeatSwitch) put(repeatEngaged, engaged);
  const float fade = repeatSwitch ? kFadeStart : get(fadePos);
  runFrames<Frames>(*block, quotients, inL, inR, outL, outR, cyclePos, fade, engaged, h);
#if QUELTA_PATH_COUNTS
  pathCounts.frame -= Frames;
  pathCounts.changedFrame += Frames;
#endif
}

template void DelayEngine::frameBlock<1>(const float*, const float*, float*, float*, double,
                                         double);

// A block of kGeneralFrames + 1 .. kShortBlock frames. Beyond kGeneralFrames
// the general form costs more than the block loop: a block that cannot take
// the steady form, by what can be seen before its start, goes there.
template <int Frames>
void DelayEngine::longFrameBlock(const float* inL, const float* inR, float* outL, float* outR,
                                 double hostTempo, double hostPpqPos) {
  if (floatBits(clock.rate) == floatBits(1.0f) && floatBits(clock.phase) == 0u &&
      (steadyRoom >= Frames ||
       (floatBits(get(fadePos)) == floatBits(1.0f) && !get(repeatEngaged) && get(powerOn))))
    frameBlock<Frames>(inL, inR, outL, outR, hostTempo, hostPpqPos);
  else
    blockLoop(inL, inR, outL, outR, Frames, hostTempo, hostPpqPos);
}

// A short block of 2 .. kShortBlock frames, where process() finds it by its
// length.
template <int Frames>
void DelayEngine::shortBlock(DelayEngine& engine, const float* inL, const float* inR,
                             float* outL, float* outR, double hostTempo, double hostPpqPos) {
  if constexpr (Frames <= kGeneralFrames)
    engine.frameBlock<Frames>(inL, inR, outL, outR, hostTempo, hostPpqPos);
  else
    engine.longFrameBlock<Frames>(inL, inR, outL, outR, hostTempo, hostPpqPos);
}

static_assert(DelayEngine::kShortBlock == 16, "the entries below are the short blocks");
const DelayEngine::ShortBlock DelayEngine::shortBlocks[kShortBlock + 1] = {
    nullptr,         nullptr,         shortBlock<2>,   shortBlock<3>,   shortBlock<4>,
    shortBlock<5>,   shortBlock<6>,   shortBlock<7>,   shortBlock<8>,   shortBlock<9>,
    shortBlock<10>,  shortBlock<11>,  shortBlock<12>,  shortBlock<13>,  shortBlock<14>,
    shortBlock<15>,  shortBlock<16>};
