#pragma once
// Pieces shared by the quelta-host commands: failures, argument values,
// parameter assignments, loading a plug-in and feeding it blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "quelta/PluginHost.h"

namespace quelta::tool {

constexpr int kExitFailure = 2;

// A failure the tool reports as a message and exit code 2.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double parseNumber(const std::string& text, const std::string& what);
int parseCount(const std::string& text, const std::string& what, int minimum, int maximum);
// The value following option args[i], advancing i.
const std::string& optionValue(const std::vector<std::string>& args, std::size_t& i);

// "-p NAME=VALUE" or "-p INDEX=VALUE", kept as written until a plug-in is there.
struct ParamAssignment {
  std::string key;
  float value = 0.0f;
};
ParamAssignment parseAssignment(const std::string& text);
// Resolves names (exact, then ignoring case) and indices; sends the values in order.
void applyAssignments(PluginHost& host, const std::vector<ParamAssignment>& assignments);
// Sends a factory program's 18 values the way the plug-in's own program switch does.
void applyFactoryProgram(PluginHost& host, const std::string& name);
std::string factoryProgramNames();

struct SessionSettings {
  float sampleRate = 44100.0f;
  int blockSize = 512;
  bool timeInfo = true;
  double tempo = 120.0;
  double ppqStart = 0.0;
  std::string program;  // empty: none
  std::vector<ParamAssignment> params;
};

// Fails on channel or parameter counts no real plug-in reports.
void checkPlausible(PluginHost& host);

// Loads, opens and configures one instance; resumed and ready for audio.
std::unique_ptr<PluginHost> startPlugin(const std::string& path, const SessionSettings& settings);
void resetTime(PluginHost& host, const SessionSettings& settings);

// Feeds `input` (zeros past its end) through the plug-in in host-sized blocks
// for `totalFrames` frames; the time info advances per block. `output` may be
// null (timing runs). `progress` gets the frames done so far after each block.
class BlockRunner {
 public:
  BlockRunner(PluginHost& host, int blockSize);
  void run(const StereoAudio& input, std::int64_t totalFrames, StereoAudio* output,
           const std::function<void(std::int64_t)>& progress = {});

 private:
  PluginHost& host;
  int blockSize;
  std::vector<std::vector<float>> inputs, outputs;
  std::vector<float*> inputPtrs, outputPtrs;
};

// Feeds silence at the pace of real time, for plug-ins that prepare memory on
// a worker thread after they start; the time info starts afresh afterwards.
void settle(PluginHost& host, BlockRunner& runner, const SessionSettings& settings, double seconds);

double threadCpuSeconds();
double wallSeconds();
std::string formatDb(double linear);

}  // namespace quelta::tool
