#pragma once
// Stereo audio in memory and its files (WAV, FLAC, AIFF through libsndfile).

#include <string>
#include <vector>

namespace quelta::tool {

struct StereoAudio {
  float sampleRate = 44100.0f;
  std::vector<float> left, right;
  int sourceChannels = 2;
  std::size_t frames() const { return left.size(); }
  void resize(std::size_t frames) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
  }
};

// Mono files feed both channels; files with more channels give their first two.
StereoAudio readAudio(const std::string& path);
// The format follows the extension: .wav (32-bit float), .flac (24-bit), .aif/.aiff (24-bit).
void writeAudio(const std::string& path, const StereoAudio& audio);
// Checks that the extension names a format we write, before any work is done.
void checkOutputPath(const std::string& path);

struct Levels {
  float peak = 0.0f;
  double rms = 0.0;
  std::size_t nonFinite = 0;
};
Levels measure(const StereoAudio& audio);

// A few seconds of plucked-string melody, made here so no file is needed.
StereoAudio makeDemoSignal(float sampleRate = 44100.0f);

}  // namespace quelta::tool
