#include "CProgram.h"

#include <cmath>
#include <cstring>


CProgram::CProgram() {
  for (int i = 0; i < kNumSoundParams; ++i) values_[i].store(quelta::kProgramStartValues[i], std::memory_order_relaxed);
  setName("init");
}

void CProgram::setName(const char* text) {
  std::memset(name_, 0, sizeof name_);
  if (!text) return;
  for (int i = 0; i < kNameBytes - 1 && text[i] != '\0'; ++i) name_[i] = text[i];
}

void CProgram::getName(char* out) const {
  if (out) std::memcpy(out, name_, std::strlen(name_) + 1);
}

void CProgram::setValue(int index, float value) {
  if (index < 0 || index >= kNumSoundParams || std::isnan(value)) return;
  values_[index].store(value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value), std::memory_order_relaxed);
}

float CProgram::getValue(int index) const {
  return index >= 0 && index < kNumSoundParams ? values_[index].load(std::memory_order_relaxed) : -1.0f;
}
