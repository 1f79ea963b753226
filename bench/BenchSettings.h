#pragma once
// The benchmarked settings: factory program 0 and the parameter changes each
// case makes, and the noise they process.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DelayEngine.h"

namespace quelta_bench {

using namespace quelta;

using Changes = std::vector<std::pair<Parameter, float>>;


struct Case {
  const char* name;
  Changes changes;
};

// Program 0 and the settings that change the work per sample.
inline const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"Program0", {}},
      {"ManVco0", {{kManVCO, 0.0f}}},  // two ticks per sample
      // Fractional clock ratios: 0.67, 0.8 and 1.33 ticks per sample.
      {"ManVco1", {{kManVCO, 1.0f}}},
      {"ManVco075", {{kManVCO, 0.75f}}},
      {"ManVco025", {{kManVCO, 0.25f}}},
      // Ratios whose phase takes millions of samples to repeat (1.11 and 0.91
      // ticks per sample) and two more that repeat soon (1.67 and 0.71).
      {"ManVco01", {{kManVCO, 0.1f}}},
      {"ManVco04", {{kManVCO, 0.4f}}},
      {"ManVco06", {{kManVCO, 0.6f}}},
      {"ManVco09", {{kManVCO, 0.9f}}},
      // The dearest of the manual clock's range: near two ticks per sample,
      // the phase never back at its start.
      {"ManVco001", {{kManVCO, 0.01f}}},
      {"Depth1Square", {{kDepth, 1.0f}, {kWaveform, 1.0f}}},
      {"Depth1Envelope", {{kDepth, 1.0f}, {kWaveform, 0.5f}}},
      {"Depth1Sine", {{kDepth, 1.0f}, {kWaveform, 0.0f}}},
      {"Depth1EnvelopeFeedback", {{kDepth, 1.0f}, {kWaveform, 0.5f}, {kFbck, 0.5f}}},
      {"DelayDoubling", {{kDlyx2, 1.0f}}},
      {"PowerOff", {{kPower, 0.0f}}},
      {"ShortDelayTime", {{kDlyTime, 0.01f}}},
      {"LongDelayTime", {{kDlyTime, 1.0f}}},
      // 500 ms, feedback 0.5 with the high cut: the setting of the side-by-side
      // comparison with a peer delay.
      {"FeedbackHighCut", {{kDlyTime, 0.15625f}, {kFbck, 0.5f}, {kHiCut, 0.75f}}},
      // Strong feedback for the silence-after-a-burst comparison.
      {"StrongFeedback", {{kFbck, 0.9f}, {kHiCut, 1.0f}, {kDlyTime, 0.05f}}},
  };
  return list;
}

// The changes of the named case; null for an unknown name. "ManVco=V" is
// the manual clock at V, for sweeps over its range.
inline const Changes* changesOf(const char* name) {
  for (const Case& c : cases())
    if (std::strcmp(c.name, name) == 0) return &c.changes;
  static Changes manual;
  if (std::strncmp(name, "ManVco=", 7) == 0) {
    char* end = nullptr;
    const float value = std::strtof(name + 7, &end);
    if (end == name + 7 || *end != '\0' || !(value >= 0.0f && value <= 1.0f)) return nullptr;
    manual = {{kManVCO, value}};
    return &manual;
  }
  return nullptr;
}

inline std::unique_ptr<DelayEngine> makeEngine(const Changes& changes) {
  auto engine = std::make_unique<DelayEngine>();
  engine->setParameter(kDlyClk, 0.0f);
  for (int k = 0; k < kNumParameters; ++k) engine->setParameter(k, kFactoryProgram0[k]);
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
