#pragma once
// One program: a name of at most 24 characters and the 18 sound-parameter values.

#include <atomic>

#include "FactoryBank.h"

class CProgram {
 public:
  static constexpr int kNameBytes = 25;

  CProgram();
  virtual ~CProgram() = default;

  // Clears all 25 bytes, then copies at most 24 characters; null clears.
  virtual void setName(const char* text);
  // Copies the name and its zero (at most 25 bytes).
  virtual void getName(char* out) const;
  // Index 0..17 only; the value is limited to 0..1 (NaN is not stored).
  virtual void setValue(int index, float value);
  // The stored value, or -1 for an index outside 0..17.
  virtual float getValue(int index) const;

  const char* name() const { return name_; }

 private:
  char name_[kNameBytes];
  // Written by parameter changes from any thread, read by the editor and the file commands.
  std::atomic<float> values_[kNumSoundParams];
};
