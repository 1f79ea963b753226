// The tick schedule against the clock's own steps, sample by sample: the
// ticks each sample makes, the times they write at and the phase it leaves,
// bit for bit, for rates whose phase repeats and rates whose phase does not,
// from awkward start phases, in stretches of varied length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "TickSchedule.h"

namespace {

using namespace quelta;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records the times of the ticks the clock makes.
struct TimesTap {
  std::vector<float>* times;
  void tick(const PairCubic&, float t) const { times->push_back(t); }
};

struct ScheduleCase {
  const char* name;
  float period;
  float startPhase;
};

class TickScheduleSteps : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(TickScheduleSteps, FollowTheClock) {
  const auto [name, period, startPhase] = GetParam();
  const auto owned = std::make_unique<TickSchedule<256>>();
  TickSchedule<256>& schedule = *owned;
  ClockState clock;
  clock.setPeriod(period);
  clock.phase = startPhase;
  ClockState reference = clock;
  const History inputs{};
  std::vector<float> times;
  constexpr int kStretches[] = {256, 17, 4, 200, 131, 256, 9, 64};
  // Past the search for a period, so that the schedule is formed on and on.
  constexpr int kSamples = 6000;
  for (int s = 0, k = 0; s < kSamples; ++k) {
    int available = 0;
    const int at = schedule.place(clock, kStretches[k % 8], available);
    ASSERT_GT(available, 0) << "sample " << s;
    // A period too long for the room left would have been copied past it.
    ASSERT_LE(schedule.length, TickSchedule<256>::kLength) << "sample " << s;
    const TickTimes tickTimes{clock.rate, clock.inverse, clock.powerOfTwo};
    for (int i = 0; i < available; ++i, ++s) {
      const int n = at + i;
      times.clear();
      reference.step(period, TimesTap{&times}, inputs);
      const int made = schedule.ticks[n + 1] - schedule.ticks[n];
      ASSERT_EQ(made, static_cast<int>(times.size())) << "ticks of sample " << s;
      ASSERT_TRUE(sameBits(schedule.phase[n + 1], reference.phase)) << "phase after sample " << s;
      // Until the period is found the first time holds the start fraction.
      const float u = 1.0f - schedule.first[n];
      for (int t = 0; t < made; ++t) {
        const float scheduled = schedule.period == 0 ? tickTimes.at(t == 0 ? u : u + 1.0f)
                                : t == 0                ? schedule.first[n]
                                                        : schedule.second[n];
        ASSERT_TRUE(sameBits(scheduled, times[static_cast<size_t>(t)]))
            << "tick " << t << " of sample " << s;
      }
    }
    clock.phase = schedule.phase[at + available];
    schedule.advance(at, available);
  }
}

// The repeating 0.67, 1.33 and 1.67 ticks per sample; 1.11, 0.91, 1.96,
// 1.82 and 0.45 (the doubled clock) whose phase repeats after millions of
// samples, some with steps that leave the even increment often, and 0.96,
// 0.85 and 1.09, whose runs of four miss now and then (1.09 about once in 13
// samples) but stay; the least rate the manual clock reaches; and 1.51 and
// 0.70 from a phase that comes back after 313 and 503 samples, more than a
// stretch; 1.85 and 1.02, whose last bit is 0, from phases off the even
// grid their steps keep to (at 1.02 one step after the other stays off it);
// 1.79, whose ties round its increment down (1.96's round it up); below one
// tick, 0.98 and 0.99 at rates of an odd number of 2^-24, whose ties round
// it up and down, 0.99 from a phase of an odd number of 2^-24.
INSTANTIATE_TEST_SUITE_P(
    Rates, TickScheduleSteps,
    ::testing::Values(ScheduleCase{"twoThirds", 1.5f, 0.0f},
                      ScheduleCase{"fourThirds", 0.75f, 0.0f},
                      ScheduleCase{"fiveThirds", 0.6f, 0.0f},
                      ScheduleCase{"tenNinths", 0.9f, 0.0f},
                      ScheduleCase{"tenNinthsFrom03", 0.9f, 0.3f},
                      ScheduleCase{"tenElevenths", 1.1f, 0.0f},
                      ScheduleCase{"tenEleventhsFromNegativeZero", 1.1f, -0.0f},
                      ScheduleCase{"nearTwo", 0.51f, 0.0f},
                      ScheduleCase{"nearOneBelow", 1.04f, 0.0f},
                      ScheduleCase{"sixSevenths", 1.18f, 0.4f},
                      ScheduleCase{"missingOnceInThirteen", 0.91999996f, 0.0f},
                      ScheduleCase{"nearTwoFromNearOne", 0.51f, 0.99999994f},
                      ScheduleCase{"twentyEleventhsFromTiny", 0.55f, 1e-30f},
                      ScheduleCase{"fiveElevenths", 2.2f, 0.0f},
                      ScheduleCase{"fiveEleventhsFrom07", 2.2f, 0.7f},
                      ScheduleCase{"oneThird", 3.0f, 0.1f},
                      ScheduleCase{"odd", 0.7432f, 0.5f},
                      ScheduleCase{"oddBelowOne", 1.2391f, 0.25f},
                      ScheduleCase{"cycleOf313", 0.660337567f, 0.00958490372f},
                      ScheduleCase{"cycleOf503", 1.42492914f, 0.687872648f},
                      ScheduleCase{"evenRateFrom03", 0.54f, 0.3f},
                      ScheduleCase{"evenRateFromOddUnits", 0.98f, 0x3p-23f},
                      ScheduleCase{"tiesDown", 0.56f, 0.7f},
                      ScheduleCase{"tiesBelowOneUp", 1.02f, 0.0f},
                      ScheduleCase{"tiesBelowOneDownFromOddUnits", 1.01f, 0x3p-24f}),
    [](const auto& info) { return std::string(info.param.name); });

// A phase that falls into a cycle long after the rate was set: at 1.06
// ticks per sample (the manual clock at 0.44) the clock's phase comes back
// every 47 samples only after 377677. The schedule looks for the period
// again now and then, finds it, and still follows the clock.
TEST(TickSchedule, FindsAPeriodTheClockFallsIntoLate) {
  const auto owned = std::make_unique<TickSchedule<256>>();
  TickSchedule<256>& schedule = *owned;
  ClockState clock, reference;
  const float period = 0.94f;
  // The first sample at the new rate, from the nominal clock at phase 0.
  for (ClockState* c : {&clock, &reference}) {
    std::vector<float> times;
    c->step(period, TimesTap{&times}, History{});
  }
  std::vector<float> times;
  for (int s = 0; s < 700000;) {
    int available = 0;
    const int at = schedule.place(clock, 256, available);
    ASSERT_GT(available, 0) << "sample " << s;
    for (int i = 0; i < available; ++i, ++s) {
      times.clear();
      reference.step(period, TimesTap{&times}, History{});
      ASSERT_TRUE(sameBits(schedule.phase[at + i + 1], reference.phase)) << "sample " << s;
    }
    clock.phase = schedule.phase[at + available];
    schedule.advance(at, available);
  }
  EXPECT_EQ(schedule.period % 47, 0);
  EXPECT_GT(schedule.period, 0);
}

// From one tick per sample up, a rate whose last bit is 0 turns a phase on
// the grid of 2^-22 by exactly the rate, whatever the start fraction's
// rounding: every phase of the grid, at the least and the greatest such rate
// and at the manual clock's 0.04 and 0.40.
TEST(TickSchedule, EvenRatesTurnThePhaseByTheRate) {
  for (const uint32_t rateBits : {0x3f800002u, 0x3ffffffeu, 0x3fed097cu, 0x3f8e38e4u}) {
    ASSERT_EQ(rateBits & 1u, 0u);
    ClockState clock;
    std::memcpy(&clock.rate, &rateBits, sizeof clock.rate);
    clock.period = 1.0f / clock.rate;
    clock.powerOfTwo = false;
    SCOPED_TRACE(clock.rate);
    int wrong = 0;
    for (int32_t units = 0; units < (1 << 23); units += 2) {
      const float phase = static_cast<float>(units) * 0x1p-23f;
      clock.phase = phase;
      int made = 0;
      struct CountTap {
        int* made;
        void tick(const PairCubic&, float) const { ++*made; }
      };
      clock.step(clock.period, CountTap{&made}, History{});
      const int32_t turned = units + static_cast<int32_t>(clock.rate * 0x1p23f);
      const bool exact = made == (turned >> 23) &&
                         clock.phase == static_cast<float>(turned & ((1 << 23) - 1)) * 0x1p-23f;
      if (!exact && ++wrong < 4) ADD_FAILURE() << "from phase " << phase;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The writes of a stretch report whether a value they wrote may be a
// negative zero, the one value the fade at their end can change: never for
// plain signals, always when the interpolation at one tick rounds to -0 (in
// a run of four samples and in the samples after the last run), for each
// kind of writes: one tick at most, two, two in a few samples, a
// power-of-two rate, and a repeating schedule's stored times.
struct WriteCase {
  const char* name;
  float period;
};

class ScheduledWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ScheduledWrites, ReportNegativeZeros) {
  const auto owned = std::make_unique<TickSchedule<256>>();
  TickSchedule<256>& schedule = *owned;
  ClockState clock;
  clock.setPeriod(GetParam().period);
  clock.phase = 0.25f;
  int count = 0;
  const int at = schedule.place(clock, 42, count);
  ASSERT_EQ(count, 42);
  std::vector<float> w(count + 3), outL(2 * count + 2), outR(2 * count + 2);
  for (int i = 0; i < count + 3; ++i) w[i] = 0.3f * std::sin(0.7f * static_cast<float>(i));
  const auto write = [&](const std::vector<float>& wL, const std::vector<float>& wR) {
    return writeScheduledRun(schedule, clock, at, count, wL.data(), wR.data(), outL.data(),
                             outR.data());
  };
  EXPECT_FALSE(write(w, w));
  // Values a few steps above 0 whose interpolation at sample n's first tick
  // rounds to -0: the tick lies at s within the sample.
  const TickTimes times{clock.rate, clock.inverse, clock.powerOfTwo};
  // A sample with a tick in each lane of the runs of four, in either
  // channel, and one after them.
  for (int from : {20, 21, 22, 23, 40}) {
    int n = from;
    while (schedule.ticks[at + n + 1] == schedule.ticks[at + n]) ++n;
    ASSERT_LT(n, count);
    SCOPED_TRACE(n);
    const int k = at + n;
    const float s = schedule.period > 0 ? schedule.first[k] : times.at(1.0f - schedule.first[k]);
    float p[3];
    ASSERT_TRUE(negativeZeroInputs(s, p)) << "no values found for s = " << s;
    std::vector<float> zeroAt = w;
    std::copy(p, p + 3, zeroAt.begin() + n);
    zeroAt[n + 3] = 0.0f;
    const bool left = from % 2 != 0;
    EXPECT_TRUE(left ? write(zeroAt, w) : write(w, zeroAt));
    const int tick = schedule.ticks[k] - schedule.ticks[at];
    EXPECT_TRUE(sameBits((left ? outL : outR)[tick], -0.0f));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScheduledWrites,
                         ::testing::Values(WriteCase{"belowOne", 1.3f},
                                           WriteCase{"nearTwo", 0.52f},
                                           WriteCase{"sparse", 0.9f},
                                           WriteCase{"dense", 1.04f},
                                           WriteCase{"half", 2.0f},
                                           WriteCase{"repeating", 1.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
