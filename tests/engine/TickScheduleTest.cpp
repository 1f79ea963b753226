// The tick schedule against the clock's own steps, sample by sample: the
// ticks each sample makes, the times they write at and the phase it leaves,
// bit for bit, for rates whose phase repeats and rates whose phase does not,
// from awkward start phases, in stretches of varied length.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
// samples) but stay; and the least rate the manual clock reaches.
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
                      ScheduleCase{"oddBelowOne", 1.2391f, 0.25f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
