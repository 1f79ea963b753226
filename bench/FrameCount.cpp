// Exact instruction counts per stereo frame, which a shared machine's load
// cannot move: processes 32768 frames of a benchmarked setting in blocks of
// the given size, after 15 s of warm-up on noise (and 4 s more of the input
// when it is not noise), inside measuredFrames().
//
//   valgrind --tool=callgrind --toggle-collect='*measuredFrames*'
//            build/release/bench/quelta_frame_count Program0 512 [noise|silence|subnormal]
//
// The instructions callgrind reports, divided by 32768, are the cost of one
// frame including its share of the block's set-up. With a fourth argument N
// the measured frames run N times more and the mean time per frame is
// printed, so that two builds can be timed in turn on the same machine.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchSettings.h"
#include "DelayEngine.h"

namespace {

constexpr int kMeasuredFrames = 32768;

[[gnu::noinline]] void measuredFrames(DelayEngine& engine, const std::vector<float>& in,
                                      std::vector<float>& outL, std::vector<float>& outR,
                                      int block) {
  for (int j = 0; j + block <= kMeasuredFrames; j += block)
    engine.process(in.data() + j, in.data() + j, outL.data() + j, outR.data() + j, block,
                   std::nullopt, std::nullopt);
}

bool inputKind(const char* name, quelta_bench::Input& kind) {
  using quelta_bench::Input;
  if (std::strcmp(name, "noise") == 0) kind = Input::noise;
  else if (std::strcmp(name, "silence") == 0) kind = Input::silence;
  else if (std::strcmp(name, "subnormal") == 0) kind = Input::subnormal;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const quelta_bench::Changes* changes = argc >= 3 ? quelta_bench::changesOf(argv[1]) : nullptr;
  const int block = argc >= 3 ? std::atoi(argv[2]) : 0;
  quelta_bench::Input kind = quelta_bench::Input::noise;
  const bool kindKnown = argc < 4 || inputKind(argv[3], kind);
  const int repeats = argc >= 5 ? std::atoi(argv[4]) : 0;
  if (!changes || block < 1 || block > kMeasuredFrames || !kindKnown || argc > 5 || repeats < 0) {
    std::fprintf(stderr, "usage: quelta_frame_count CASE BLOCK [noise|silence|subnormal [N]]\ncases:");
    for (const auto& c : quelta_bench::cases()) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  auto engine = quelta_bench::makeEngine(*changes);
  const int warmUp = 44100 * 15;
  std::vector<float> in(warmUp), outL(warmUp), outR(warmUp);
  quelta_bench::Noise noise;
  for (float& v : in) v = 0.5f * noise.next();
  for (int j = 0; j < warmUp; j += 4096)
    engine->process(in.data() + j, in.data() + j, outL.data() + j, outR.data() + j,
                    warmUp - j < 4096 ? warmUp - j : 4096, std::nullopt, std::nullopt);
  // Silence and subnormal input take over the delay memory for 4 s (longer
  // than the longest delay) before the measured frames.
  if (kind != quelta_bench::Input::noise) {
    for (float& v : in) v = kind == quelta_bench::Input::silence ? 0.0f : v * 1e-38f;
    for (int j = 0; j < 44100 * 4; j += 4096)
      engine->process(in.data() + j, in.data() + j, outL.data() + j, outR.data() + j, 4096,
                      std::nullopt, std::nullopt);
  }
  measuredFrames(*engine, in, outL, outR, block);
  std::printf("%s, block %d: %d frames measured (first output %g)", argv[1], block,
              kMeasuredFrames, static_cast<double>(outL[0]));
  if (repeats > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) measuredFrames(*engine, in, outL, outR, block);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(", %.1f ns per frame", seconds * 1e9 / (static_cast<double>(repeats) * kMeasuredFrames));
  }
  std::printf("\n");
  return 0;
}
