// The steady pass: the feedback loop while the clock keeps a fixed pattern
// of ticks and the sweep cannot move it, as a pass through the recursive
// filters and a write pass over several samples at once.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "EngineBlock.h"
#include "TickSchedule.h"

using namespace quelta;

namespace {

// Ticks per sample of a steady clock; kHalfTick is one tick every second
// sample (the doubled delay at the nominal clock), kScheduled any other
// pattern of at most two ticks per sample, as the clock's own steps make it.
constexpr int kHalfTick = 0;
constexpr int kScheduled = -1;

// One channel of a steady stretch's writes: the write-interpolation inputs,
// the three before the stretch first, and the memory at the read and the
// write position.
struct ChannelWrites {
  const float* w;
  const float* readAt;
  float* writeAt;
};

// The delay-memory writes of a steady stretch, both channels four samples at
// a time: sample n writes Ticks values at t = 1/Ticks .. 1, each mixed with
// the value at the read position as the fade prescribes. At the half rate
// every second sample from the first writes one value at t = 1; count is
// then the number of writes. The pass runs at the fade's end, 1: the fade's
// product is the value itself, and the read value's share is 1 - 1 = +0
// times it (a zero with its sign).
template <int Ticks>
[[gnu::always_inline]] inline void writeSteadyRun(const ChannelWrites (&channels)[2], int count) {
  static_assert(Ticks == 1 || Ticks == 2 || Ticks == kHalfTick);
  constexpr float keep = 0.0f;
  const F4 keep4{};
  int n = 0;
  if (Ticks == kHalfTick) {
    // Every second sample: lanes 0 and 2 of two runs of four.
    const auto evens = [](const float* p) {
      return shuffle<0, 2, 4, 6>(loadRun(p), loadRun(p + 4));
    };
    for (; n + 4 <= count; n += 4)
      for (const ChannelWrites& c : channels) {
        const float* at = c.w + 2 * n;
        const RunCubic cubic(evens(at), evens(at + 1), evens(at + 2), evens(at + 3));
        storeRun(c.writeAt + n, keep4 * loadRun(c.readAt + n) + cubic.atOne());
      }
    for (; n < count; ++n)
      for (const ChannelWrites& c : channels) {
        const float* at = c.w + 2 * n;
        c.writeAt[n] =
            keep * c.readAt[n] + Cubic<float>(at[0], at[1], at[2], at[3]).atOne();
      }
    return;
  }
  for (; n + 4 <= count; n += 4)
    for (const ChannelWrites& c : channels) {
      const float* w = c.w;
      const RunCubic cubic(loadRun(w + n), loadRun(w + n + 1), loadRun(w + n + 2),
                           loadRun(w + n + 3));
      if (Ticks == 1) {
        const F4 r = loadRun(c.readAt + n);
        storeRun(c.writeAt + n, keep4 * r + cubic.atOne());
      } else {
        const F4 half = cubic.at(0.5f), one = cubic.atOne();
        const F4 first = shuffle<0, 4, 1, 5>(half, one);
        const F4 second = shuffle<2, 6, 3, 7>(half, one);
        const F4 r0 = loadRun(c.readAt + 2 * n), r1 = loadRun(c.readAt + 2 * n + 4);
        storeRun(c.writeAt + 2 * n, keep4 * r0 + first);
        storeRun(c.writeAt + 2 * n + 4, keep4 * r1 + second);
      }
    }
  for (; n < count; ++n)
    for (const ChannelWrites& c : channels) {
      const float* w = c.w;
      const Cubic<float> cubic(w[n], w[n + 1], w[n + 2], w[n + 3]);
      if (Ticks == 1) {
        c.writeAt[n] = keep * c.readAt[n] + cubic.atOne();
      } else {
        const float half = cubic.at(0.5f), one = cubic.atOne();
        const float r0 = c.readAt[2 * n], r1 = c.readAt[2 * n + 1];
        c.writeAt[2 * n] = keep * r0 + half;
        c.writeAt[2 * n + 1] = keep * r1 + one;
      }
    }
}

}  // namespace

int DelayEngine::runSteadySegment(Block& b, Front& front, int begin, int end) {
  // Below four samples the pass's set-up costs more than it saves.
  constexpr int kMinLength = 4;
  if (begin > end - kMinLength) return begin;
  // The fade's end and the clock's rates tested by their bits, which are one
  // for each of these values; the periods are positive and never NaN, so
  // equal periods have equal bits.
  constexpr uint32_t kOne = 0x3f800000;
  if (b.repeatEngaged || b.delayChangePending || floatBits(b.fadePos) != kOne) return begin;
  if (!(delaySamples >= 3.0f)) return begin;
  // The period every sample forms while the sweep cannot reach it; the
  // nominal clock, one tick per sample, is the common case; a phase of -0
  // goes to the schedule, which takes any phase.
  if (floatBits(b.nominalPeriod) != floatBits(clock.period)) return begin;
  if (floatBits(clock.rate) == kOne && floatBits(clock.phase) == 0u)
    return b.hiCutOn ? runSteadySegment<1, true>(b, front, begin, end)
                     : runSteadySegment<1, false>(b, front, begin, end);
  // Half and twice the nominal rate are powers of two; any other rate goes
  // to the schedule at once.
  if (clock.powerOfTwo) {
    if (clock.rate == 0.5f && clock.inverse == 2.0f &&
        (clock.phase == 0.0f || clock.phase == 0.5f))
      return b.hiCutOn ? runSteadySegment<kHalfTick, true>(b, front, begin, end)
                       : runSteadySegment<kHalfTick, false>(b, front, begin, end);
    if (clock.rate == 2.0f && clock.inverse == 0.5f && clock.phase == 0.0f)
      return b.hiCutOn ? runSteadySegment<2, true>(b, front, begin, end)
                       : runSteadySegment<2, false>(b, front, begin, end);
  }
  if (clock.rate <= 2.0f)
    return b.hiCutOn ? runSteadySegment<kScheduled, true>(b, front, begin, end)
                     : runSteadySegment<kScheduled, false>(b, front, begin, end);
  return begin;
}

template <int Ticks, bool HiCut>
int DelayEngine::runSteadySegment(Block& b, Front& front, int begin, int end) {
  float* const memL = memory.left.get();
  float* const memR = memory.right.get();
  const int frames = b.frames;
  const int readStart = memory.readPos, writeStart = memory.writePos;
  int distance = writeStart - readStart;
  if (distance < 0) distance += frames;

  // The samples the stretch may take: neither position wraps inside it, the
  // memory it reads was written before it, and infinite repeat, when armed,
  // can engage only at its last sample.
  constexpr int kPerSample = Ticks == kHalfTick || Ticks == kScheduled ? 1 : Ticks;  // at most
  int count = end - begin;
  const auto limit = [&count](int n) { count = n < count ? n : count; };
  if (Ticks != kScheduled) {
    limit((frames - readStart) / kPerSample);
    limit((frames - writeStart) / kPerSample);
    limit(distance / kPerSample);
  }
  const int cycleLength = b.cycleLength, cycleStart = b.cyclePos;
  if (b.rptInfOn) limit(cycleLength - cycleStart > 1 ? cycleLength - cycleStart : 1);

  // A scheduled clock: the schedule kept from the clock's own steps gives the
  // ticks and the phase of each sample and the times of its ticks, from the
  // sample whose phase the clock stands at. The positions' limits then hold
  // for the ticks.
  auto& schedule = b.schedule;
  static_assert(std::remove_reference_t<decltype(schedule)>::kLength == 2 * Front::kLength);
  int at = 0;
  if constexpr (Ticks == kScheduled) {
    int tickLimit = frames - readStart;
    const auto limitTicks = [&tickLimit](int n) { tickLimit = n < tickLimit ? n : tickLimit; };
    limitTicks(frames - writeStart);
    limitTicks(distance);
    int available = 0;
    at = schedule.place(clock, count, available);
    // The samples whose ticks stay within the limit: the ticks before each
    // sample never fall.
    const int* before = schedule.ticks + at;
    if (before[available] - before[0] > tickLimit)
      available =
          static_cast<int>(std::upper_bound(before, before + available, before[0] + tickLimit) -
                           before) - 1;
    count = available;
  }
  if (count <= 0) {
    b.wrapStop = true;
    return begin;
  }

  // The sweep cannot reach the clock when |depth| * (1.5 + env) stays under
  // kNegligibleSweep in every sample. The envelope is not known yet: a
  // stretch whose depth alone fails is left to runSegment at once, the rest
  // is checked against the largest envelope after the pass, before anything
  // is kept. The front's bound over its whole stretch holds for this part
  // too; where a test fails on it, the part's own bound decides.
  const int k0 = begin - front.begin;
  float depthBound = front.depthBound;
  if (depthBound * 1.5f >= kNegligibleSweep) [[unlikely]] {
    depthBound = largestMagnitude(front.depth + k0, count);
    if (depthBound * 1.5f >= kNegligibleSweep) return begin;
  }

  // The ticks of the stretch: Ticks per sample, or at the half rate one in
  // every second sample, from the first sample that starts at phase 0.5.
  // The values the read position gives at ticks -4 .. ticks - 1 come side by
  // side; the read history holds the four before the stretch. A negative
  // zero among them, which the read interpolation at phase 0 may turn into
  // +0, is rare: such a stretch is left to runSegment, and the pass takes a
  // read value at phase 0 as it stands. A scheduled stretch forms every read
  // interpolation in full, which gives the same for any value.
  const int firstTick = Ticks == kHalfTick && clock.phase == 0.0f ? 1 : 0;
  int ticks = Ticks == kHalfTick ? (count - firstTick + 1) / 2 : Ticks * count;
  if constexpr (Ticks == kScheduled) ticks = schedule.ticks[at + count] - schedule.ticks[at];
  alignas(16) float reads[Ticks == kScheduled ? 1 : 2 * (4 + 2 * Front::kLength)];
  float* const readValues =
      Ticks == kScheduled ? schedule.reads + 2 * schedule.ticks[at] : reads;
  const F4 before01 = joinLow(load(outHistory[0]), load(outHistory[1]));
  const F4 before23 = joinLow(load(outHistory[2]), load(outHistory[3]));
  storeRun(readValues, before01);
  storeRun(readValues + 4, before23);
  // The lanes that hold a negative zero in any run.
  I4 zeros = negativeZeros(before01) | negativeZeros(before23);
  {
    const float* l = memL + readStart;
    const float* r = memR + readStart;
    float* out = readValues + 8;
    const auto sideBySide = [&](int at) {
      const F4 vl = loadRun(l + at), vr = loadRun(r + at);
      zeros |= negativeZeros(vl) | negativeZeros(vr);
      storeRun(out + 2 * at, shuffle<0, 4, 1, 5>(vl, vr));
      storeRun(out + 2 * at + 4, shuffle<2, 6, 3, 7>(vl, vr));
    };
    for (int i = runsOfFour(ticks, sideBySide); i < ticks; ++i) {
      out[2 * i] = l[i];
      out[2 * i + 1] = r[i];
      zeros |= negativeZeros(pair(l[i], r[i]));
    }
  }
  if (Ticks != kScheduled && anyLane(zeros)) return begin;
  const auto readValue = [&](int i) { return loadPair(readValues + 2 * (i + 4)); };

  const F4 c4 = b.c4, cInv4 = b.cInv4, levelWindowInv4 = b.levelWindowInv4;
  const F4 levelWindowQuarter4 = b.levelWindowQuarter4;
  const float envCoefB = b.envCoef, envCoefInvB = b.envCoefInv;
  const int window = b.levelWindow;
  // The feedback sign is exactly +1 or -1: its product is the value itself
  // or its negation.
  const I4 fbSignBits = bitsOf(b.fbSign4) & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  F4 hiCut = load(hiCutState), feedback = load(feedbackState);
  float peak = b.peakLevel, envSt = envState, envMax = 0.0f;

  // The limiter ring as a run: amps[levelStart + n] is the level the sample n
  // takes out of the window sum, the one window samples before it, and the
  // entry of ring slot (levelStart + n) & slotMask.
  const int levelStart = this->levelPos, slotMask = window - 1;
  F4 amps[32 + Front::kLength];
  ringToRun(levelRing, window, amps);
  F4* const levels = amps + levelStart;
  F4 sum = b.sumPending ? ringSum(levelRing, window) : load(levelSum);

  // The write-interpolation inputs per channel, the three kept from before,
  // and room for the runs of the half rate to read past the last.
  alignas(16) float wL[Front::kLength + 11], wR[Front::kLength + 11];
  splitChannels(load(inHistory[1]), load(inHistory[2]), load(inHistory[3]), wL, wR);

  // Sample n with its read interpolation d.
  const auto runSample = [&](int n, F4 d) __attribute__((always_inline)) {
    const int k = k0 + n;
    F4 w = front.filtered[k] + feedback;

    // Level limiter and envelope follower, as in runSegment.
    const F4 amp = magnitude(w);
    sum = (sum + amp) - levels[n];
    levels[n + window] = amp;
    const F4 gain = limiterGain(sum, levelWindowInv4, levelWindowQuarter4);
    w = w * gain;
    const float env = followLevel(gain, amp, envCoefB, envCoefInvB, envSt, peak);
    envMax = env > envMax ? env : envMax;
    wL[n + 3] = w[0];
    wR[n + 3] = w[1];

    hiCut = highCut(HiCut, d, hiCut, c4, cInv4);
    feedback = flipSigns(hiCut * front.feedback[k], fbSignBits);
    front.delayed[k] = d;
  };

  if constexpr (Ticks == kScheduled) {
    // The read interpolations, which depend on the memory alone, two samples
    // at a time, two pairs a round.
    const int* after = schedule.ticks + at + 1;
    const float* phase = schedule.phase + at + 1;
    const auto runPair = [&](int n) __attribute__((always_inline)) {
      const F4 d = readScheduledPair(schedule.reads, after + n, phase + n);
      runSample(n, shuffle<0, 1, 4, 5>(d, F4{}));
      runSample(n + 1, shuffle<2, 3, 4, 5>(d, F4{}));
    };
    const int n = runsOf<2>(count, runPair);
    if (n < count) runSample(n, readScheduledOne(schedule.reads, after[n], phase[n]));
  } else {
    for (int n = 0; n < count; ++n) {
      F4 d;
      if (Ticks == kHalfTick && ((n - firstTick) & 1) != 0) {
        // No tick: the phase stands at 0.5 among the newest read values.
        const int last = (n - firstTick + 2) / 2 - 1;
        d = PairCubic(readValue(last - 3), readValue(last - 2), readValue(last - 1),
                      readValue(last))
                .at(0.5f);
      } else {
        // The sample ends at phase 0: the read interpolation is the second
        // newest read value, which is no negative zero.
        const int last = Ticks == kHalfTick ? (n - firstTick) / 2 : Ticks * (n + 1) - 1;
        d = readValue(last - 2);
      }
      runSample(n, d);
    }
  }
  // Nothing is kept when the sweep reaches the clock somewhere after all.
  if (depthBound * (1.5f + envMax) >= kNegligibleSweep) [[unlikely]] {
    depthBound = largestMagnitude(front.depth + k0, count);
    if (depthBound * (1.5f + envMax) >= kNegligibleSweep) return begin;
  }

  // The four newest read values and write inputs, the channels of the
  // latter turned back into pairs.
  storePairs(loadRun(readValues + 2 * ticks), loadRun(readValues + 2 * ticks + 4), outHistory);
  const F4 newestL = loadRun(wL + count - 1), newestR = loadRun(wR + count - 1);
  storePairs(shuffle<0, 4, 1, 5>(newestL, newestR), shuffle<2, 6, 3, 7>(newestL, newestR),
             inHistory);
  // The newest window entries, amps[levelEnd] on, back into their slots.
  const int levelEnd = levelStart + count, levelPos = levelEnd & slotMask;
  runToRing(amps + (levelEnd - levelPos), levelPos, window, levelRing);

  const float keep = 1.0f - b.fadePos;
  if constexpr (Ticks == kScheduled) {
    // The pass runs at the fade's end, 1: keep is +0, and with the memory
    // finite its product a zero, which leaves every value but a negative
    // zero as it is. The writes go straight into the memory where the two
    // places past the last tick lie inside it and off the stretch's reads;
    // what they held comes back after. Only a negative zero written then
    // takes the fade.
    float* const writeL = memL + writeStart;
    float* const writeR = memR + writeStart;
    const int room = (readStart > writeStart ? readStart : frames) - writeStart;
    if (ticks + 2 <= room) {
      const float pastL[2] = {writeL[ticks], writeL[ticks + 1]};
      const float pastR[2] = {writeR[ticks], writeR[ticks + 1]};
      const bool zero = writeScheduledRun(schedule, clock, at, count, wL, wR, writeL, writeR);
      std::copy(pastL, pastL + 2, writeL + ticks);
      std::copy(pastR, pastR + 2, writeR + ticks);
      if (zero) [[unlikely]]
        fadeScheduledRun(writeL, writeR, ticks, memL + readStart, memR + readStart, writeL,
                         writeR, keep);
    } else {
      float* const valuesL = schedule.values[0] + schedule.ticks[at];
      float* const valuesR = schedule.values[1] + schedule.ticks[at];
      writeScheduledRun(schedule, clock, at, count, wL, wR, valuesL, valuesR);
      fadeScheduledRun(valuesL, valuesR, ticks, memL + readStart, memR + readStart, writeL,
                       writeR, keep);
    }
    clock.phase = schedule.phase[at + count];
    schedule.advance(at, count);
  } else if constexpr (Ticks == kHalfTick) {
    for (int i = count + 3; i < count + 11; ++i) wL[i] = wR[i] = 0.0f;
    writeSteadyRun<Ticks>({{wL + firstTick, memL + readStart, memL + writeStart},
                           {wR + firstTick, memR + readStart, memR + writeStart}},
                          ticks);
    clock.phase = (count - 1 - firstTick) % 2 == 0 ? 0.0f : 0.5f;
  } else {
    writeSteadyRun<Ticks>({{wL, memL + readStart, memL + writeStart},
                           {wR, memR + readStart, memR + writeStart}},
                          count);
  }

  int readPos = readStart + ticks, writePos = writeStart + ticks;
  if (readPos == frames) readPos = 0;
  if (writePos == frames) writePos = 0;
  memory.readPos = readPos;
  memory.writePos = writePos;

  // Delay-cycle steps; when repeat is armed only the last sample can wrap.
  // Without a wrap repeat stays off and the fade at its end.
  if (runNearBoundary(cycleStart, count, b.boundaryWindow, cycleLength)) b.cycleIndicator = true;
  if (cycleStart + count < cycleLength) [[likely]] {
    b.cyclePos = cycleStart + count;
  } else {
    b.cyclePos = cycleStart;
    for (int s = 0; s < count; ++s)
      cycleStep(b.cyclePos, cycleLength, b.repeatEngaged, b.rptInfOn, b.fadePos);
  }

  store(levelSum, sum);
  b.sumPending = false;
  store(hiCutState, hiCut);
  store(feedbackState, feedback);
  this->levelPos = levelPos;
  b.peakLevel = peak;
  b.clockPeriod = clock.period;
  envState = envSt;
  return begin + count;
}
