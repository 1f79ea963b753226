// Processing cost of the delay engine per stereo frame at 44.1 kHz (counter
// "frame", in seconds with an SI prefix: 28.4n is 28.4 ns), for the factory
// program 0 and the settings that change the work per sample. The machine may
// be shared: run with --benchmark_repetitions=5 and read the "_min" rows.
// The rows ...OneFrameAgainst512 time blocks of one frame and of 512 frames
// in turn and give their ratio (counter "ratio"; read the "_median" row).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "BenchSettings.h"
#include "DelayEngine.h"

namespace {

using namespace quelta_bench;

void setFrameCounter(benchmark::State& state, int frames) {
  state.counters["frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 4096 frames of stereo noise and their output.
struct NoiseFrames {
  static constexpr int kFrames = 4096;
  std::vector<float> inL, inR, outL, outR;
  NoiseFrames() : inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames) {
    Noise noise;
    for (int j = 0; j < kFrames; ++j) {
      inL[j] = 0.5f * noise.next();
      inR[j] = 0.5f * noise.next();
    }
  }
  // The frames through the engine in blocks of the given size.
  void run(DelayEngine& engine, int block) {
    for (int j = 0; j < kFrames; j += block)
      engine.process(inL.data() + j, inR.data() + j, outL.data() + j, outR.data() + j, block,
                     std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  // 3.3 s of warm-up (more than the longest delay), so that the smoothers and
  // the delay memory are in their steady state.
  void warmUp(DelayEngine& engine) {
    for (int k = 0; k < 36; ++k) run(engine, kFrames);
  }
};

// Processes noise in blocks of state.range(0) frames after the warm-up.
void runNoise(benchmark::State& state, const char* name) {
  auto engine = makeEngine(*changesOf(name));
  const int block = static_cast<int>(state.range(0));
  NoiseFrames noise;
  noise.warmUp(*engine);
  for (auto _ : state) noise.run(*engine, block);
  setFrameCounter(state, NoiseFrames::kFrames);
}

void Program0(benchmark::State& s) { runNoise(s, "Program0"); }
void ManVco0(benchmark::State& s) { runNoise(s, "ManVco0"); }
void Depth1Square(benchmark::State& s) { runNoise(s, "Depth1Square"); }
void Depth1Envelope(benchmark::State& s) { runNoise(s, "Depth1Envelope"); }
void Depth1Sine(benchmark::State& s) { runNoise(s, "Depth1Sine"); }
void DelayDoubling(benchmark::State& s) { runNoise(s, "DelayDoubling"); }
void PowerOff(benchmark::State& s) { runNoise(s, "PowerOff"); }
void ShortDelayTime(benchmark::State& s) { runNoise(s, "ShortDelayTime"); }
void LongDelayTime(benchmark::State& s) { runNoise(s, "LongDelayTime"); }
void FeedbackHighCut(benchmark::State& s) { runNoise(s, "FeedbackHighCut"); }

// Silence after a loud burst with strong feedback, so that the echo tails and
// filter states decay towards zero, against the same setting on noise.
void feedbackEngine(std::unique_ptr<DelayEngine>& engine) {
  engine = makeEngine(*changesOf("StrongFeedback"));
}

void SilenceAfterBurst(benchmark::State& state) {
  std::unique_ptr<DelayEngine> engine;
  feedbackEngine(engine);
  const int frames = 4096, block = static_cast<int>(state.range(0));
  std::vector<float> burst(frames), silence(frames, 0.0f), outL(frames), outR(frames);
  Noise noise;
  for (float& v : burst) v = 4.0f * noise.next();
  engine->process(burst.data(), burst.data(), outL.data(), outR.data(), frames, std::nullopt,
                  std::nullopt);
  // 30 s of silence: the tails have long decayed into the range of the
  // denormal guards.
  for (int k = 0; k < 330; ++k)
    for (int j = 0; j < frames; j += block)
      engine->process(silence.data() + j, silence.data() + j, outL.data() + j, outR.data() + j,
                      block, std::nullopt, std::nullopt);
  for (auto _ : state) {
    for (int j = 0; j < frames; j += block)
      engine->process(silence.data() + j, silence.data() + j, outL.data() + j, outR.data() + j,
                      block, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(outL.data());
  }
  setFrameCounter(state, frames);
}

void NoiseWithFeedback(benchmark::State& state) {
  std::unique_ptr<DelayEngine> engine;
  feedbackEngine(engine);
  const int frames = 4096, block = static_cast<int>(state.range(0));
  std::vector<float> in(frames), outL(frames), outR(frames);
  Noise noise;
  for (float& v : in) v = 0.5f * noise.next();
  for (int k = 0; k < 30; ++k)
    engine->process(in.data(), in.data(), outL.data(), outR.data(), frames, std::nullopt,
                    std::nullopt);
  for (auto _ : state) {
    for (int j = 0; j < frames; j += block)
      engine->process(in.data() + j, in.data() + j, outL.data() + j, outR.data() + j, block,
                      std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(outL.data());
  }
  setFrameCounter(state, frames);
}

// Blocks of one frame against blocks of 512 on the same noise and engine:
// every iteration times 4096 frames of each in turn, so that a drift of the
// machine's speed falls on both alike (the engine's output does not depend on
// how the host splits its blocks). The counter "ratio" is the time of the
// one-frame blocks over that of the 512-frame blocks.
void oneFrameAgainst512(benchmark::State& state, const char* name) {
  auto engine = makeEngine(*changesOf(name));
  NoiseFrames noise;
  noise.warmUp(*engine);
  using Clock = std::chrono::steady_clock;
  double oneFrameSeconds = 0.0, wholeSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    noise.run(*engine, 1);
    const auto t1 = Clock::now();
    noise.run(*engine, 512);
    const auto t2 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t2 - t1).count();
    oneFrameSeconds += a;
    wholeSeconds += b;
    state.SetIterationTime(a + b);
  }
  state.counters["ratio"] = oneFrameSeconds / wholeSeconds;
}

void Program0OneFrameAgainst512(benchmark::State& s) { oneFrameAgainst512(s, "Program0"); }
void FeedbackHighCutOneFrameAgainst512(benchmark::State& s) {
  oneFrameAgainst512(s, "FeedbackHighCut");
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

#define QUELTA_BENCH(name) BENCHMARK(name)->ComputeStatistics("min", minimum)
QUELTA_BENCH(Program0)->Arg(512)->Arg(64)->Arg(1);
QUELTA_BENCH(ManVco0)->Arg(512);
QUELTA_BENCH(Depth1Square)->Arg(512);
QUELTA_BENCH(Depth1Envelope)->Arg(512)->Arg(8);
QUELTA_BENCH(Depth1Sine)->Arg(512);
QUELTA_BENCH(DelayDoubling)->Arg(512);
QUELTA_BENCH(PowerOff)->Arg(512);
QUELTA_BENCH(ShortDelayTime)->Arg(512);
QUELTA_BENCH(LongDelayTime)->Arg(512);
QUELTA_BENCH(FeedbackHighCut)->Arg(512)->Arg(1);
QUELTA_BENCH(SilenceAfterBurst)->Arg(512);
QUELTA_BENCH(NoiseWithFeedback)->Arg(512);
BENCHMARK(Program0OneFrameAgainst512)->UseManualTime();
BENCHMARK(FeedbackHighCutOneFrameAgainst512)->UseManualTime();

BENCHMARK_MAIN();
