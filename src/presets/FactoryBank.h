#pragma once
// The 17 factory programs every instance starts with.

constexpr int kNumPrograms = 17;
constexpr int kNumSoundParams = 18;

struct FactoryProgram {
  const char* name;
  float values[kNumSoundParams];  // sound parameters 0..17, the float nearest each decimal
};

extern const FactoryProgram kFactoryBank[kNumPrograms];
