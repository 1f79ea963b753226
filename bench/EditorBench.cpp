// The editor window on the real effect, offscreen: opening to the first
// complete picture (first in the process, then again, then a second editor
// beside an open one), an idle pass with nothing to redraw, and an idle pass
// with the meter, the sweep lamp, the status lamps and the display moving as
// they do with audio running. At the host's idle rate (about 30 passes a
// second) a pass of t µs costs t × 30 / 10^6 of one core.
// The machine may be shared: run with --benchmark_repetitions=5 and read the
// "_min" rows.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Editor.h"
#include "OffscreenWindow.h"
#include "Vantry.h"
#include "WindowFactory.h"

namespace {

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

struct OffscreenBackend {
  OffscreenBackend() { toolkit::setWindowFactory(toolkit::offscreenWindowFactory); }
  ~OffscreenBackend() { toolkit::setWindowFactory(nullptr); }
};

// Opens the effect's editor and runs the first idle pass, which paints the
// whole window.
void openToPicture(Vantry& effect) {
  Editor* editor = effect.getGuiEditor();
  editor->open(nullptr);
  editor->idle();
}

// Each iteration times one opening to the picture; the closing is not timed.
void timeOpenings(benchmark::State& state, Vantry& effect) {
  for (auto _ : state) {
    openToPicture(effect);
    state.PauseTiming();
    effect.getGuiEditor()->close();
    state.ResumeTiming();
  }
}

// Registered first, so it runs first: fonts and every strip's decoding are in it.
void OpenFirstInProcess(benchmark::State& state) {
  OffscreenBackend backend;
  for (auto _ : state) {
    state.PauseTiming();
    auto effect = std::make_unique<Vantry>(hostCallback);
    state.ResumeTiming();
    openToPicture(*effect);
    state.PauseTiming();
    effect->getGuiEditor()->close();
    effect.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(OpenFirstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

// The editor keeps its strips from its first opening: opening again decodes nothing.
void OpenAgain(benchmark::State& state) {
  OffscreenBackend backend;
  Vantry effect(hostCallback);
  timeOpenings(state, effect);
}
BENCHMARK(OpenAgain)->Unit(benchmark::kMillisecond);

// Another instance's editor is open: its strips serve this one too.
void OpenBesideAnother(benchmark::State& state) {
  OffscreenBackend backend;
  Vantry first(hostCallback);
  openToPicture(first);
  Vantry effect(hostCallback);
  timeOpenings(state, effect);
  first.getGuiEditor()->close();
}
BENCHMARK(OpenBesideAnother)->Unit(benchmark::kMillisecond);

void IdleNothingToRedraw(benchmark::State& state) {
  OffscreenBackend backend;
  Vantry effect(hostCallback);
  openToPicture(effect);
  Editor* editor = effect.getGuiEditor();
  editor->idle();
  for (auto _ : state) editor->idle();
  editor->close();
}
BENCHMARK(IdleNothingToRedraw);

// A block of audio before each pass: the sweep and the level move the lamps
// and the meter, the sweep the effective delay on the display.
void IdleWithAudioRunning(benchmark::State& state) {
  OffscreenBackend backend;
  Vantry effect(hostCallback);
  effect.resume();
  effect.setParameter(10, 0.6f);  // sweep depth
  effect.setParameter(12, 0.8f);  // a fast sweep
  constexpr int kBlock = 1470;    // 1/30 s at 44100 Hz
  std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  openToPicture(effect);
  Editor* editor = effect.getGuiEditor();
  unsigned seed = 1;
  int pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const float level = 0.05f + 0.9f * static_cast<float>(pass++ % 30) / 30.0f;
    for (int i = 0; i < kBlock; ++i) {
      seed = seed * 1664525u + 1013904223u;
      left[i] = right[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    effect.processReplacing(inputs, outputs, kBlock);
    state.ResumeTiming();
    editor->idle();
  }
  editor->close();
}
BENCHMARK(IdleWithAudioRunning)->Unit(benchmark::kMicrosecond);

}  // namespace
