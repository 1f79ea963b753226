#pragma once
// The 17 factory programs every instance starts with.

#include "Parameters.h"

constexpr int kNumPrograms = 17;
constexpr int kNumSoundParams = quelta::kNumParameters;

struct FactoryProgram {
  const char* name;
  float values[kNumSoundParams];  // sound parameters 0..17, the float nearest each decimal
};

extern const FactoryProgram kFactoryBank[kNumPrograms];
