#pragma once
// One program: a name of at most 24 characters and the 18 sound-parameter values.

#include <atomic>
#include <mutex>

#include "FactoryBank.h"

class CProgram {
 public:
  static constexpr int kNameBytes = 25;

  // A copy of the name, where a text is wanted.
  struct NameText {
    char text[kNameBytes];
    operator const char*() const { return text; }
    const char* c_str() const { return text; }
  };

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

  NameText name() const;

 private:
  // A rename (host or editor thread) and the host's name query (another
  // thread) may meet. A rename writes the buffer that is not published and
  // then publishes it, so a reader copies one whole name; renames wait for
  // each other. Every byte is an atomic, and a reader overtaken by two
  // renames (the second may have begun on the buffer it copies) copies
  // again.
  std::atomic<char> names_[2][kNameBytes];
  std::atomic<unsigned> begun_{0}, published_{0};
  std::mutex renaming_;
  // Written by parameter changes from any thread, read by the editor and the file commands.
  std::atomic<float> values_[kNumSoundParams];
};
