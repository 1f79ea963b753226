/*
 * Moves stereo audio between files and memory through libsndfile, measures its level and
 * synthesises a test melody. Reading and writing both go through one interleaved float buffer,
 * while callers see two channel vectors of equal length. The extension alone decides the output
 * format, and one lookup serves both the early check and the write itself. File errors are thrown
 * as Failure.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "ToolSupport.h"

namespace quelta::tool {

namespace {

// A dot before the last slash belongs to a directory, so "takes.d/mix" has no extension, while
// "takes.d/MIX.WAV" gives "wav". The unsigned char parameter keeps std::tolower defined for bytes
// above 127.
std::string lowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Returns 0 for an unknown extension, which checkOutputPath turns into a Failure.
int formatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
  return 0;
}

}  // namespace

void checkOutputPath(const std::string& path) {
  if (formatFor(path) == 0)
    throw Failure("cannot tell the output format from \"" + path + "\": use .wav, .flac, .aif or .aiff");
}

StereoAudio readAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw Failure("cannot read audio file " + path + ": " + sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    sf_close(file);
    throw Failure("audio file " + path + " has no usable channels or sample rate");
  }
  // Guard against absurd headers before allocating.
  constexpr sf_count_t kMaxFrames = sf_count_t{1} << 31;
  // The limit counts samples over all channels, so a stereo file may have 2^30 frames. Dividing
  // the limit, rather than multiplying the frames, keeps the test itself from overflowing.
  if (info.frames > kMaxFrames / info.channels) {
    sf_close(file);
    throw Failure("audio file " + path + " is too long");
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);

  StereoAudio audio;
  audio.sampleRate = static_cast<float>(info.samplerate);
  audio.sourceChannels = info.channels;
  // A file can deliver fewer frames than its header promises; only those really read are kept.
  const std::size_t frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
  audio.resize(frames);
  const std::size_t channels = static_cast<std::size_t>(info.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    audio.left[i] = interleaved[i * channels];
    audio.right[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
  }
  return audio;
}

void writeAudio(const std::string& path, const StereoAudio& audio) {
  checkOutputPath(path);
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
  info.channels = 2;
  info.format = formatFor(path);
  if (!sf_format_check(&info)) throw Failure("libsndfile cannot write this format for " + path);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
  // Integer formats clip rather than wrap.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<float> interleaved(audio.frames() * 2);
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    interleaved[2 * i] = audio.left[i];
    interleaved[2 * i + 1] = audio.right[i];
  }
  const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
  // Closing may still write buffered data, so its result is checked along with the frame count.
  const int closeError = sf_close(file);
  if (written != static_cast<sf_count_t>(audio.frames()) || closeError != 0)
    throw Failure("writing " + path + " failed");
}

Levels measure(const StereoAudio& audio) {
  Levels levels;
  double sum = 0.0;
  std::size_t count = 0;
  for (const std::vector<float>* channel : {&audio.left, &audio.right})
    for (float v : *channel) {
      // A single NaN would turn the whole sum into NaN, so such samples are only counted. The rms
      // is then taken over the finite samples of both channels together, and is 0 if there are
      // none.
      if (!std::isfinite(v)) {
        ++levels.nonFinite;
        continue;
      }
      levels.peak = std::max(levels.peak, std::fabs(v));
      sum += static_cast<double>(v) * v;
      ++count;
    }
  levels.rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  return levels;
}

StereoAudio makeDemoSignal(float sampleRate) {
  // A little melody of plucked strings (Karplus-Strong): MIDI note, start in beats.
  struct Note {
    int key;
    float beat;
  };
  const Note melody[] = {{57, 0.0f}, {64, 0.5f}, {69, 1.0f}, {72, 1.5f}, {71, 2.0f}, {67, 3.0f},
                         {64, 3.5f}, {60, 4.0f}, {62, 4.5f}, {64, 5.0f}, {57, 6.0f}};
  const float secondsPerBeat = 0.4f;
  const float seconds = 4.0f;
  StereoAudio audio;
  audio.sampleRate = sampleRate;
  audio.sourceChannels = 1;
  audio.resize(static_cast<std::size_t>(seconds * sampleRate));

  // A fixed seed gives the same melody on each call. The state runs on from note to note, so each
  // string starts from different noise.
  std::uint32_t noise = 0x2545F491u;
  std::vector<float> line;
  for (const Note& note : melody) {
    // Key 69 is 440 Hz and twelve keys make an octave, so key 57 is 220 Hz, which at 44100 Hz
    // gives a line of 200 samples.
    const float frequency = 440.0f * std::pow(2.0f, static_cast<float>(note.key - 69) / 12.0f);
    const std::size_t period = std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / frequency));
    line.assign(period, 0.0f);
    for (float& v : line) {
      noise = noise * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly and are scaled to the range from -1 to just below 1.
      v = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    const std::size_t start = static_cast<std::size_t>(note.beat * secondsPerBeat * sampleRate);
    // The inner min keeps the unsigned subtraction from wrapping if a note were to start past the
    // end. The last note starts at 6 * 0.4 = 2.4 s and has 1.6 s left, so the limit of 1.5 s
    // applies.
    const std::size_t length = std::min(audio.frames() - std::min(start, audio.frames()),
                                        static_cast<std::size_t>(1.5f * sampleRate));
    std::size_t pos = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t next = pos + 1 == period ? 0 : pos + 1;
      const float out = line[pos];
      // Averaging with the next sample dulls the tone a little on each trip round the line, and
      // the factor 0.996 makes it fade.
      line[pos] = 0.996f * 0.5f * (line[pos] + line[next]);
      pos = next;
      audio.left[start + i] += 0.3f * out;
    }
  }
  audio.right = audio.left;
  return audio;
}

}  // namespace quelta::tool
