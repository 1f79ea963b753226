// Exact instruction counts per stereo frame, which a shared machine's load
// cannot move: processes 32768 frames of noise for a benchmarked setting in
// blocks of the given size, after 15 s of warm-up, inside measuredFrames().
//
//   valgrind --tool=callgrind --toggle-collect='*measuredFrames*'
//            build/release/bench/quelta_frame_count Program0 512
//
// The instructions callgrind reports, divided by 32768, are the cost of one
// frame including its share of the block's set-up.

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const quelta_bench::Changes* changes = argc == 3 ? quelta_bench::changesOf(argv[1]) : nullptr;
  const int block = argc == 3 ? std::atoi(argv[2]) : 0;
  if (!changes || block < 1 || block > kMeasuredFrames) {
    std::fprintf(stderr, "usage: quelta_frame_count CASE BLOCK\ncases:");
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
  measuredFrames(*engine, in, outL, outR, block);
  std::printf("%s, block %d: %d frames measured (first output %g)\n", argv[1], block,
              kMeasuredFrames, static_cast<double>(outL[0]));
  return 0;
}
