/*
 * Keeps one program's name and values readable while other threads change them. Values are
 * independent atomics, each checked for index and range on its own, whereas a name has to be seen
 * whole, so it is double-buffered and versioned. A rename raises begun_, fills the spare buffer
 * and only then raises published_; name() copies the published buffer and uses begun_ to judge
 * whether the copy can stand.
 */
#include "CProgram.h"

#include <cmath>

CProgram::CProgram() {
  for (auto& buffer : names_)
    for (auto& byte : buffer) byte.store('\0', std::memory_order_relaxed);
  for (int i = 0; i < kNumSoundParams; ++i)
    values_[i].store(quelta::kProgramStartValues[i], std::memory_order_relaxed);
  setName("init");
}

void CProgram::setName(const char* text) {
  std::lock_guard<std::mutex> lock(renaming_);
  const unsigned next = published_.load(std::memory_order_relaxed) + 1;
  // A reader that sees any byte of this rename (release, acquire) sees that
  // it has begun.
  begun_.store(next, std::memory_order_relaxed);
  // The version's lowest bit picks the buffer: while published_ is 4, readers use names_[0] and
  // version 5 goes into names_[1].
  std::atomic<char>* buffer = names_[next & 1];
  int i = 0;
  for (; text && i < kNameBytes - 1 && text[i] != '\0'; ++i)
    buffer[i].store(text[i], std::memory_order_release);
  // Zeroing the rest ends the text and removes what a longer earlier name left behind.
  for (; i < kNameBytes; ++i) buffer[i].store('\0', std::memory_order_release);
  published_.store(next, std::memory_order_release);
}

CProgram::NameText CProgram::name() const {
  NameText copy;
  for (;;) {
    const unsigned version = published_.load(std::memory_order_acquire);
    const std::atomic<char>* buffer = names_[version & 1];
    for (int i = 0; i < kNameBytes; ++i) copy.text[i] = buffer[i].load(std::memory_order_acquire);
    // For version 4, begun_ at 5 concerns only the other buffer, but 6 means this one is being
    // rewritten. The unsigned difference stays right when the counters wrap.
    if (begun_.load(std::memory_order_relaxed) - version < 2) break;
  }
  copy.text[kNameBytes - 1] = '\0';
  return copy;
}

void CProgram::getName(char* out) const {
  if (!out) return;
  const NameText copy = name();
  for (int i = 0; i < kNameBytes; ++i) {
    out[i] = copy.text[i];
    if (copy.text[i] == '\0') break;
  }
}

void CProgram::setValue(int index, float value) {
  // NaN has to be refused here, because both range comparisons below are false for it and would
  // let it through.
  if (index < 0 || index >= kNumSoundParams || std::isnan(value)) return;
  values_[index].store(value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value), std::memory_order_relaxed);
}

float CProgram::getValue(int index) const {
  return index >= 0 && index < kNumSoundParams ? values_[index].load(std::memory_order_relaxed) : -1.0f;
}
