#pragma once
// The delay memory: two channel buffers of equal length, the write position
// and the read position behind it, and what one clock tick does to them.

#include <memory>

#include "Kernels.h"

namespace quelta {

struct DelayMemory {
  std::unique_ptr<float[]> left, right;
  int frames = 0;
  int writePos = 0, readPos = 0;

  // Fresh cleared buffers of the given length, both positions at 0.
  void allocate(int length) {
    frames = length;
    left = std::make_unique<float[]>(static_cast<size_t>(length));
    right = std::make_unique<float[]>(static_cast<size_t>(length));
    writePos = readPos = 0;
  }
  void clear() {
    std::memset(left.get(), 0, sizeof(float) * static_cast<size_t>(frames));
    std::memset(right.get(), 0, sizeof(float) * static_cast<size_t>(frames));
  }
};

// The read position delayLength samples behind writePos (truncated, at most
// frames - 1, NaN and negative lengths as 0).
inline int readPlacement(int writePos, float delayLength, int frames) {
  int delayFrames = static_cast<int>(delayLength);
  if (delayFrames > frames - 1) delayFrames = frames - 1;
  if (delayFrames < 0) delayFrames = 0;
  int pos = writePos - delayFrames;
  if (pos < 0) pos += frames;
  return pos;
}

// One clock tick's work on the delay memory, on the caller's running state:
// the write at the write position, faded against the value at the read
// position (infinite repeat keeps the memory and fades the new value out),
// then the read position's value into the read history.
struct DelayTap {
  float* memL;
  float* memR;
  int frames;
  int& readPos;
  int& writePos;
  float& fade;
  float growth;
  bool repeat;
  History& reads;

  void write(F4 v) const {
    const F4 r = loadPair(memL + readPos, memR + readPos);
    const float keep = 1.0f - fade;
    const F4 written = repeat ? keep * v + fade * r : keep * r + fade * v;
    memL[writePos] = written[0];
    memR[writePos] = written[1];
    const float grown = fade * growth;
    fade = grown > 1.0f ? 1.0f : grown;
    reads.push(loadPair(memL + readPos, memR + readPos));
    if (++readPos == frames) readPos = 0;
    if (++writePos == frames) writePos = 0;
  }
  // A clock tick at t of the write interpolation.
  void tick(const PairCubic& c, float t) const { write(t == 1.0f ? c.atOne() : c.at(t)); }
};

}  // namespace quelta
