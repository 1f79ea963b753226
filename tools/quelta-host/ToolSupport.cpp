/*
 * Holds what the commands share, in three layers. The parsing functions turn argument text into
 * checked values and throw Failure with a message fit for the user. The session functions load a
 * plug-in and bring it to a known state in a fixed order: plausibility check, open, rate and block
 * size, time info, program, single parameters, resume. BlockRunner then pushes audio through that
 * host and moves its time info along, which is why settle has to restore the time once it has
 * finished.
 */
#include "ToolSupport.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FactoryBank.h"

namespace quelta::tool {

// The whole text must be a number: strtod stops at the x in "0.5x", so end falls short of the
// text's end. The finite check is needed because strtod also accepts "inf" and "nan". errno is
// cleared first since strtod sets it on a range error but doesn't reset it on success.
double parseNumber(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
    throw Failure(what + ": \"" + text + "\" is not a number");
  return value;
}

// Goes through parseNumber, so "1e3" and "512.0" count as whole numbers while "2.5" doesn't. The
// range check comes before the cast, which keeps the conversion to int well defined.
int parseCount(const std::string& text, const std::string& what, int minimum, int maximum) {
  const double value = parseNumber(text, what);
  if (value != std::floor(value) || value < minimum || value > maximum)
    throw Failure(what + " must be a whole number from " + std::to_string(minimum) + " to " +
                  std::to_string(maximum) + ", not \"" + text + "\"");
  return static_cast<int>(value);
}

// Takes the next argument whatever it looks like, so a negative value such as "--ppq-start -4"
// works. The result refers into args and lasts as long as that vector does.
const std::string& optionValue(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw Failure("option " + args[i] + " needs a value");
  return args[++i];
}

ParamAssignment parseAssignment(const std::string& text) {
  // Splits at the last equals sign because a parameter name may contain one: "a=b=0.5" gives key
  // "a=b" and value 0.5. An empty key or an empty value is refused.
  const std::size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw Failure("parameter setting \"" + text + "\" is not NAME=VALUE or INDEX=VALUE");
  ParamAssignment assignment;
  assignment.key = text.substr(0, eq);
  const double value = parseNumber(text.substr(eq + 1), "parameter " + assignment.key);
  if (value < 0.0 || value > 1.0)
    throw Failure("parameter " + assignment.key + ": value " + text.substr(eq + 1) +
                  " lies outside the host range 0..1");
  assignment.value = static_cast<float>(value);
  return assignment;
}

namespace {

// A key made of digits alone is always an index, so a parameter whose name is just digits can be
// reached by its index but not by that name.
VstInt32 resolveParameter(PluginHost& host, const std::string& key) {
  const bool numeric = !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
  if (numeric) {
    // Six digits at most keep atoi well inside the range of int. There is no sign to consider, so
    // only the upper bound needs checking afterwards.
    if (key.size() > 6) throw Failure("parameter index " + key + " is out of range");
    const int index = std::atoi(key.c_str());
    if (index >= host.numParams())
      throw Failure("parameter index " + key + " is out of range (the plug-in has " +
                    std::to_string(host.numParams()) + " parameters)");
    return index;
  }
  // Remembers the first match that ignores case while the loop goes on looking for an exact one.
  // With parameters "GAIN" and "gain", the key "gain" finds the second and "Gain" the first.
  VstInt32 caseless = -1;
  for (VstInt32 i = 0; i < host.numParams(); ++i) {
    const std::string name = host.parameterName(i).text;
    if (name == key) return i;
    if (caseless < 0 && strcasecmp(name.c_str(), key.c_str()) == 0) caseless = i;
  }
  if (caseless >= 0) return caseless;
  throw Failure("the plug-in has no parameter named \"" + key + "\" (see the info command)");
}

}  // namespace

void applyAssignments(PluginHost& host, const std::vector<ParamAssignment>& assignments) {
  // Resolve all first, so a bad name fails before anything is sent.
  std::vector<VstInt32> indices;
  for (const ParamAssignment& a : assignments) indices.push_back(resolveParameter(host, a.key));
  // Sent in command-line order, so when a parameter is set twice the later value stands.
  for (std::size_t i = 0; i < assignments.size(); ++i) host.setParameter(indices[i], assignments[i].value);
}

// Builds the list for the error message in applyFactoryProgram. The quotes keep names containing
// spaces apart.
std::string factoryProgramNames() {
  std::string names;
  for (const FactoryProgram& program : kFactoryBank) {
    if (!names.empty()) names += ", ";
    names += '"';
    names += program.name;
    names += '"';
  }
  return names;
}

// An exact name wins over one that differs in case, as the second search runs only when the first
// finds nothing. All checks come before the first value is sent, so a failure leaves the plug-in's
// parameters as they were.
void applyFactoryProgram(PluginHost& host, const std::string& name) {
  const FactoryProgram* found = nullptr;
  for (const FactoryProgram& program : kFactoryBank)
    if (name == program.name) found = &program;
  if (!found)
    for (const FactoryProgram& program : kFactoryBank)
      if (strcasecmp(name.c_str(), program.name) == 0) found = &program;
  if (!found) throw Failure("no factory program named \"" + name + "\"; the programs are " + factoryProgramNames());
  if (host.numParams() < kNumSoundParams)
    throw Failure("the plug-in has only " + std::to_string(host.numParams()) + " parameters; a factory program sets " +
                  std::to_string(kNumSoundParams));
  // Clock mode off first, so the program's own delay time (sent before its
  // clock-mode value) is accepted; then every value in parameter order.
  host.setParameter(quelta::kDlyClk, 0.0f);
  // The same i indexes the bank's values and the plug-in's parameters, so both must keep the same
  // order.
  for (VstInt32 i = 0; i < kNumSoundParams; ++i) host.setParameter(i, found->values[i]);
}

// Builds the time info anew from the settings, which puts the song position back at ppqStart. Used
// at the start and again after settling.
void resetTime(PluginHost& host, const SessionSettings& settings) {
  if (settings.timeInfo)
    host.options().timeInfo = makeTimeInfo(settings.tempo, settings.ppqStart, settings.sampleRate);
  else
    host.clearTimeInfo();
}

// The counts size buffers and bound loops elsewhere, so this must run right after loading. At 64
// channels and the largest block of 65536 frames, BlockRunner needs 16 MiB of samples each way.
void checkPlausible(PluginHost& host) {
  constexpr VstInt32 kMaxChannels = 64, kMaxParams = 100000;
  if (host.numInputs() < 0 || host.numInputs() > kMaxChannels || host.numOutputs() < 0 ||
      host.numOutputs() > kMaxChannels || host.numParams() < 0 || host.numParams() > kMaxParams)
    throw Failure(host.path() + " reports " + std::to_string(host.numInputs()) + " inputs, " +
                  std::to_string(host.numOutputs()) + " outputs and " + std::to_string(host.numParams()) +
                  " parameters; refusing to drive it");
}

// If a step after loading throws, the unique_ptr releases the host on the way out. The caller gets
// a resumed instance that it owns.
std::unique_ptr<PluginHost> startPlugin(const std::string& path, const SessionSettings& settings) {
  HostOptions options;
  options.sampleRate = settings.sampleRate;
  options.blockSize = settings.blockSize;
  options.record = false;
  options.canDo = {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent"};
  // The host claims to send time info only when it will, so --no-time is also visible to a plug-in
  // that asks.
  if (settings.timeInfo) options.canDo.insert("sendVstTimeInfo");
  std::string error;
  std::unique_ptr<PluginHost> host = PluginHost::load(path, error, options);
  if (!host) throw Failure(error);
  checkPlausible(*host);
  host->open();
  host->setSampleRate(settings.sampleRate);
  host->setBlockSize(settings.blockSize);
  resetTime(*host, settings);
  if (!settings.program.empty()) applyFactoryProgram(*host, settings.program);
  applyAssignments(*host, settings.params);
  // Comes last, so the plug-in starts processing with its rate, block size, time and parameters
  // already in place.
  host->resume();
  return host;
}

BlockRunner::BlockRunner(PluginHost& host, int blockSize) : host(host), blockSize(blockSize) {
  // At least two channels each way; a plug-in with more gets silent extras.
  const std::size_t ins = static_cast<std::size_t>(std::max(2, host.numInputs()));
  const std::size_t outs = static_cast<std::size_t>(std::max(2, host.numOutputs()));
  inputs.assign(ins, std::vector<float>(static_cast<std::size_t>(blockSize), 0.0f));
  outputs.assign(outs, std::vector<float>(static_cast<std::size_t>(blockSize), 0.0f));
  // These pointers stay valid because the channel buffers aren't resized after construction.
  for (auto& channel : inputs) inputPtrs.push_back(channel.data());
  for (auto& channel : outputs) outputPtrs.push_back(channel.data());
}

void BlockRunner::run(const StereoAudio& input, std::int64_t totalFrames, StereoAudio* output,
                      const std::function<void(std::int64_t)>& progress) {
  const bool monoOut = host.numOutputs() == 1;
  const std::int64_t available = static_cast<std::int64_t>(input.frames());
  for (std::int64_t done = 0; done < totalFrames;) {
    // The last block is cut to what remains: 1000 frames at block size 512 run as 512 and 488.
    const int frames = static_cast<int>(std::min<std::int64_t>(blockSize, totalFrames - done));
    for (int i = 0; i < frames; ++i) {
      const std::int64_t at = done + i;
      // With an empty input this is false for every frame, which is how settle gets pure silence.
      const bool inside = at < available;
      inputs[0][static_cast<std::size_t>(i)] = inside ? input.left[static_cast<std::size_t>(at)] : 0.0f;
      inputs[1][static_cast<std::size_t>(i)] = inside ? input.right[static_cast<std::size_t>(at)] : 0.0f;
    }
    // Clears what the previous block left, so a channel the plug-in doesn't write reads as silence
    // instead of a repeat.
    for (auto& channel : outputs) std::fill(channel.begin(), channel.begin() + frames, 0.0f);
    host.processReplacing(inputPtrs.data(), outputPtrs.data(), frames);
    // Moves on after processing, so each block sees the time of its own first frame.
    host.advanceTime(frames);
    if (output) {
      const auto base = static_cast<std::size_t>(done);
      for (int i = 0; i < frames; ++i) {
        const auto k = static_cast<std::size_t>(i);
        output->left[base + k] = outputs[0][k];
        // A mono plug-in's single output goes to both sides, since outputs[1] would hold only
        // zeros.
        output->right[base + k] = monoOut ? outputs[0][k] : outputs[1][k];
      }
    }
    done += frames;
    if (progress) progress(done);
  }
}

void settle(PluginHost& host, BlockRunner& runner, const SessionSettings& settings, double seconds) {
  if (seconds <= 0.0) return;
  const StereoAudio silence;
  const auto frames = static_cast<std::int64_t>(seconds * settings.sampleRate);
  const auto blockTime = std::chrono::duration<double>(settings.blockSize / static_cast<double>(settings.sampleRate));
  // Sleeps one block's length after each block, on top of the processing time, so the pace is real
  // time or slower. Half a second at 44100 Hz is 22050 frames, which makes 44 blocks of 512 with
  // about 11.6 ms of sleep each.
  runner.run(silence, frames, nullptr, [&](std::int64_t) { std::this_thread::sleep_for(blockTime); });
  // The silent blocks moved the song position forward; without this the render would start late in
  // the song.
  resetTime(host, settings);
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Uses the monotonic clock, which setting the system time doesn't shift. Its starting point is
// arbitrary, so only differences between two readings mean anything.
double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Full scale 1.0 gives 0.0 dBFS and 0.5 gives -6.0. Zero is handled first because its logarithm is
// minus infinity.
std::string formatDb(double linear) {
  if (linear <= 0.0) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(linear));
  return text;
}

}  // namespace quelta::tool
