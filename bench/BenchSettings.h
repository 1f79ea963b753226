#pragma once
// The benchmarked settings: factory program 0 and the parameter changes each
// case makes, and the noise they process.

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DelayEngine.h"

namespace quelta_bench {

using Changes = std::vector<std::pair<int, float>>;

constexpr float kProgram0[18] = {0.5f, 0.5f, 0.5f, 0.624961f, 0.25f, 0.25f, 0.0f, 0.25f, 0.25f,
                                 0.5f, 0.0f, 0.5f, 0.0f,      0.25f, 0.75f, 0.25f, 0.1f,
                                 0.038462f};

struct Case {
  const char* name;
  Changes changes;
};

// Program 0 and the settings that change the work per sample.
inline const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"Program0", {}},
      {"ManVco0", {{9, 0.0f}}},  // two ticks per sample
      // Fractional clock ratios: 0.67, 0.8 and 1.33 ticks per sample.
      {"ManVco1", {{9, 1.0f}}},
      {"ManVco075", {{9, 0.75f}}},
      {"ManVco025", {{9, 0.25f}}},
      {"Depth1Square", {{10, 1.0f}, {11, 1.0f}}},
      {"Depth1Envelope", {{10, 1.0f}, {11, 0.5f}}},
      {"Depth1Sine", {{10, 1.0f}, {11, 0.0f}}},
      {"Depth1EnvelopeFeedback", {{10, 1.0f}, {11, 0.5f}, {6, 0.5f}}},
      {"DelayDoubling", {{4, 1.0f}}},
      {"PowerOff", {{14, 0.0f}}},
      {"ShortDelayTime", {{3, 0.01f}}},
      {"LongDelayTime", {{3, 1.0f}}},
      // 500 ms, feedback 0.5 with the high cut: the setting of the side-by-side
      // comparison with a peer delay.
      {"FeedbackHighCut", {{3, 0.15625f}, {6, 0.5f}, {7, 0.75f}}},
      // Strong feedback for the silence-after-a-burst comparison.
      {"StrongFeedback", {{6, 0.9f}, {7, 1.0f}, {3, 0.05f}}},
  };
  return list;
}

// The changes of the named case; null for an unknown name.
inline const Changes* changesOf(const char* name) {
  for (const Case& c : cases())
    if (std::strcmp(c.name, name) == 0) return &c.changes;
  return nullptr;
}

inline std::unique_ptr<DelayEngine> makeEngine(const Changes& changes) {
  auto engine = std::make_unique<DelayEngine>();
  engine->setParameter(15, 0.0f);
  for (int k = 0; k < 18; ++k) engine->setParameter(k, kProgram0[k]);
  engine->resume(44100.0f);
  for (auto [index, value] : changes) engine->setParameter(index, value);
  return engine;
}

// The input of a measured run: noise, digital silence, or noise scaled into
// the subnormal range (a tail decaying below 1.2e-38).
enum class Input { noise, silence, subnormal };

struct Noise {
  unsigned state = 12345u;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

}  // namespace quelta_bench
