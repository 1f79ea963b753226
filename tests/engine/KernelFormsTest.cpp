// The kernels that keep a product off the sample-to-sample path (the
// limiter's quarter average, the feedback sign, the clock factor, the sweep
// forms without a zero term) give the values of the plain forms they stand
// for, bit for bit, over every binade of their inputs, subnormal ones and the
// limits included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DelayCycle.h"
#include "Kernels.h"
#include "VariableClock.h"

namespace {

using namespace quelta;

// Zero, subnormal values and every third binade up to 2^40, each with a few
// mantissas, the odd last bit among them.
std::vector<float> acrossBinades() {
  std::vector<float> v = {0.0f, 1e-45f, 3e-42f, 1.1754942e-38f};
  for (int e = -126; e <= 40; e += 3)
    for (float m : {1.0f, 1.0000001f, 1.3333334f, 1.9999999f}) v.push_back(std::ldexp(m, e));
  return v;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(KernelForms, LimiterGainIsThePlainFormsValue) {
  const std::vector<float> sums = acrossBinades();
  for (int window : {2, 4, 8, 16}) {
    const F4 inverse = splat(1.0f / static_cast<float>(window));
    const F4 quarter = inverse * kQuarter4;
    for (float l : sums)
      for (float r : {0.0f, 1e-40f, 0.75f, 8.0f, 3e9f}) {
        const F4 sum = pair(l, r);
        const F4 avg = sum * inverse;
        F4 plain = kOne4 - kQuarter4 * avg;
        const I4 loud = avg > kTwo4;
        plain = select(loud, kOne4 / avg, plain);
        const F4 gain = limiterGain(sum, inverse, quarter);
        ASSERT_TRUE(sameBits(gain[0], plain[0]) && sameBits(gain[1], plain[1]))
            << "window " << window << ", sum " << l << " / " << r;
      }
  }
}

TEST(KernelForms, FeedbackOfIsThePlainProduct) {
  for (float h : acrossBinades())
    for (float amount : {0.0f, 1e-5f, 0.5f, 0.99999994f, 1.0f})
      for (float sign : {1.0f, -1.0f})
        for (float hs : {h, -h}) {
          const F4 hiCut = pair(hs, 0.5f * hs);
          const F4 plain = (hiCut * amount) * sign;
          const F4 got = feedbackOf(hiCut, amount, sign);
          ASSERT_TRUE(sameBits(got[0], plain[0]) && sameBits(got[1], plain[1]))
              << hs << " * " << amount << " * " << sign;
        }
}

// The mixed sweep, the periodic sweep alone (whose envelope term, a zero,
// is left out) and the envelope alone at its full weight in the general form
// and in its own (the waveform's middle setting).
struct SweepWeights {
  float periodic, envelope;
  bool envSweep, envelopeOnly;
};

TEST(KernelForms, ClockPeriodIsThePlainFormsValue) {
  const std::vector<float> envs = acrossBinades();
  for (SweepWeights w :
       {SweepWeights{0.5f, 1.0f, true, false}, SweepWeights{0.25f, 0.5f, true, false},
        SweepWeights{0.5f, 0.0f, false, false}, SweepWeights{0.0f, 1.0f, true, false},
        SweepWeights{0.0f, 1.0f, true, true}})
    for (float factor : {1.0f, 2.0f})
      for (float vco : {0.5f, 0.7071068f, 1.0f, 1.4142135f, 2.0f})
        for (float depth : {1e-30f, 1e-8f, 0.003f, 0.5f, 1.0f, -0.25f})
          for (float env : envs)
            for (float phase : {-3.1f, -0.5f, 0.0f, 1.0f, 3.1f})
              for (bool sine : {false, true}) {
                const float nominal = limitClockPeriod(vco * factor);
                const float lfo = w.periodic * sweepShape(sine, phase);
                float plain = nominal;
                if (sweepReaches(depth, env)) {
                  const float envMod =
                      w.envSweep ? (std::pow(env, 0.3f) - 0.5f) * w.envelope : 0.0f;
                  plain = limitClockPeriod(((lfo + envMod) * depth + vco) * factor);
                }
                const float got =
                    samplePeriod(depth, phase, env, sine, w.envSweep, w.periodic, w.envelope,
                                 vco * factor, factor, nominal, w.envelopeOnly);
                // The same with the periodic term formed ahead.
                const float ahead =
                    samplePeriod(depth, phase, env, sine, w.envSweep, w.periodic, w.envelope,
                                 vco * factor, factor, nominal, w.envelopeOnly, &lfo);
                ASSERT_TRUE(sameBits(got, plain) && sameBits(ahead, plain))
                    << "weights " << w.periodic << " / " << w.envelope << ", factor " << factor
                    << ", vco " << vco << ", depth " << depth << ", env " << env;
              }
}

// The cycle position's truncations on the conversion's out-of-range answer:
// std::trunc up to the sign of a zero result, and the clamp to +-2^30 with
// NaN as 0, for both signs of every binade, the int range's edges and the
// values that are not finite.
TEST(KernelForms, TruncationsAreThePlainForms) {
  std::vector<float> values = acrossBinades();
  for (float v : {0.5f, 0.99999994f, 8388607.5f, 8388608.0f, 1073741824.0f, 1073741888.0f,
                  2147483520.0f, 2147483648.0f, 4294967296.0f, 3.4028235e38f,
                  std::numeric_limits<float>::infinity()})
    values.push_back(v);
  const size_t positives = values.size();
  for (size_t i = 0; i < positives; ++i) values.push_back(-values[i]);
  for (float v : values) {
    const float whole = truncateMagnitude(v);
    EXPECT_TRUE(whole == std::trunc(v) && !std::isnan(whole)) << v;
    const float limit = 1073741824.0f;
    const int clamped = v > limit ? 1073741824 : v < -limit ? -1073741824 : static_cast<int>(v);
    EXPECT_EQ(truncateClamped(v), clamped) << v;
  }
  // The engine meets a NaN at run time only (GCC folds the conversion of a
  // constant NaN to 0), so the NaN comes from memory here too.
  volatile float stored = std::numeric_limits<float>::quiet_NaN();
  const float nan = stored;
  EXPECT_TRUE(std::isnan(truncateMagnitude(nan)));
  EXPECT_EQ(truncateClamped(nan), 0);
}

}  // namespace
