// peer-time: the processing cost of several stereo delays on one job, side by
// side in one process. Each job is a VST 2.4 plug-in (through the host
// library), an LV2 plug-in (through lilv; a mono one runs as two instances,
// one per channel) or a plain copy of the input, which gives the cost of the
// timing loop itself. Rounds alternate between the jobs; each reports the
// median thread CPU time per second of audio, and the same less the copy's.
//
//   peer-time [--seconds S] [--rounds N] [--block B] [--rate R] [--settle S]
//             JOB [JOB ...]
//   JOB: copy | vst:PATH[,NAME=V...] | lv2:URI[,SYMBOL=V...]
//   (VST values are the 0..1 parameter values, NAME the parameter's name)
// --check ECHO_SECONDS instead prints, for each job, the peak of the left
// output near 0, 1, 2 and 3 echo times after a unit impulse, to show that
// each does the job it is timed on.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quelta/PluginHost.h"

namespace {

// Reads the CPU clock of the calling thread alone, so time spent asleep is left out, and so is
// work a plug-in does on threads of its own. A reading has meaning only as the difference from
// another one taken on the same thread.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ends the process with status 2. std::exit does not unwind the stack, so the job list in main is
// not destroyed on this path.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "peer-time: %s\n", what.c_str());
  std::exit(2);
}

// Cuts at every separator and keeps empty parts: "a,,b" gives three parts with an empty one in the
// middle, and a string without the separator comes back whole. The result holds at least one part,
// so callers may read element 0 without a check.
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(by, from)) != std::string::npos; from = at + 1)
    parts.push_back(s.substr(from, at - from));
  parts.push_back(s.substr(from));
  return parts;
}

// The URID map the LV2 plug-ins ask for.
std::map<std::string, LV2_URID>& uridTable() {
  static std::map<std::string, LV2_URID> table;
  return table;
}
// Returns the number already given to the URI, or stores the next one. The size is read before the
// insertion, so the first URI gets 1 and the second 2; LV2 reserves 0 for "no URID". Entries are
// not removed, which keeps size plus one free.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  auto& table = uridTable();
  const auto found = table.try_emplace(uri, static_cast<LV2_URID>(table.size() + 1));
  return found.first->second;
}

// What the timing loop works against: two input and two output channels of frames samples each.
// frames may be less than the block size the jobs were built for, but not more. main destroys jobs
// through this type, hence the virtual destructor.
class Job {
 public:
  virtual ~Job() = default;
  virtual void process(float* const* in, float* const* out, int frames) = 0;
  std::string name;
};

class CopyJob : public Job {
 public:
  CopyJob() { name = "copy"; }
  void process(float* const* in, float* const* out, int frames) override {
    std::memcpy(out[0], in[0], sizeof(float) * static_cast<std::size_t>(frames));
    std::memcpy(out[1], in[1], sizeof(float) * static_cast<std::size_t>(frames));
  }
};

class VstJob : public Job {
 public:
  // words[0] is the path, each later word a NAME=V setting. The parameters are set after the host
  // is opened and told rate and block size, and before resume, so that processing starts with the
  // settings in place.
  VstJob(const std::vector<std::string>& words, float rate, int block) {
    name = words[0];
    std::string error;
    quelta::HostOptions options;
    options.sampleRate = rate;
    options.blockSize = block;
    options.record = false;
    host = quelta::PluginHost::load(words[0], error, options);
    if (!host) fail(words[0] + ": " + error);
    host->open();
    host->setSampleRate(rate);
    host->setBlockSize(block);
    const int count = host->effect()->numParams;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto nv = split(words[i], '=');
      if (nv.size() != 2) fail("bad setting " + words[i]);
      // The names must match exactly, and the loop stops once index is set, so the first of
      // several parameters with the same name is taken.
      int index = -1;
      for (int p = 0; p < count && index < 0; ++p)
        if (host->parameterName(p).text == nv[0]) index = p;
      if (index < 0) fail(words[0] + ": no parameter " + nv[0]);
      host->setParameter(index, std::stof(nv[1]));
    }
    host->resume();
  }
  void process(float* const* in, float* const* out, int frames) override {
    // The casts only drop const from the arrays of channel pointers; the samples themselves were
    // not const.
    host->processReplacing(const_cast<float**>(in), const_cast<float**>(out), frames);
  }

 private:
  std::unique_ptr<quelta::PluginHost> host;
};

// Runs one stereo instance or two mono ones. The plug-ins are handed raw pointers into this object
// (control values, atom buffers, options), so those members must not move or be resized once the
// constructor has connected them. main keeps each job behind a unique_ptr, which gives it a fixed
// address.
class Lv2Job : public Job {
 public:
  Lv2Job(LilvWorld* world, const std::vector<std::string>& words, double rate, int block) {
    name = words[0];
    LilvNode* uri = lilv_new_uri(world, words[0].c_str());
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) fail(words[0] + ": no such LV2 plug-in");
    LilvNode* audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    const unsigned ports = lilv_plugin_get_num_ports(plugin);
    controls.assign(ports, 0.0f);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    // lilv reports NaN for a port that has no default; such a port starts at 0.
    for (unsigned p = 0; p < ports; ++p) controls[p] = std::isnan(defaults[p]) ? 0 : defaults[p];
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto nv = split(words[i], '=');
      if (nv.size() != 2) fail("bad setting " + words[i]);
      LilvNode* symbol = lilv_new_string(world, nv[0].c_str());
      const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
      lilv_node_free(symbol);
      if (!port) fail(words[0] + ": no port " + nv[0]);
      controls[lilv_port_get_index(plugin, port)] = std::stof(nv[1]);
    }
    for (unsigned p = 0; p < ports; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      if (lilv_port_is_a(plugin, port, audio))
        (lilv_port_is_a(plugin, port, input) ? audioIn : audioOut).push_back(p);
      else if (lilv_port_is_a(plugin, port, atom))
        atomPorts.push_back(p);
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lilv_node_free(atom);
    if (audioIn.empty() || audioIn.size() != audioOut.size() || audioIn.size() > 2)
      fail(words[0] + ": neither mono nor stereo");
    // A mono plug-in runs once per channel.
    const int instances = audioIn.size() == 1 ? 2 : 1;
    mapFeature.handle = nullptr;
    mapFeature.map = mapUri;
    blockLength = block;
    sampleRate = static_cast<float>(rate);
    const LV2_URID intType = mapUri(nullptr, LV2_ATOM__Int);
    const LV2_URID floatType = mapUri(nullptr, LV2_ATOM__Float);
    // An option carries a pointer, not a value, which is why block length and rate were copied
    // into members above: the constructor's arguments do not outlive it.
    options[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_BUF_SIZE__minBlockLength),
                  sizeof(int), intType, &blockLength};
    options[1] = {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int), intType, &blockLength};
    options[2] = {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_BUF_SIZE__nominalBlockLength),
                  sizeof(int), intType, &blockLength};
    options[3] = {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
                  sizeof(float), floatType, &sampleRate};
    // The zeroed entry ends the array; without it a plug-in would read on past the last option.
    options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    features[0] = {LV2_URID__map, &mapFeature};
    features[1] = {LV2_OPTIONS__options, options};
    features[2] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* featureList[] = {&features[0], &features[1], &features[2], nullptr};
    // Buffers lie instance by instance: with two instances and three atom ports, port 1 of the
    // second instance is element 1 * 3 + 1 = 4.
    atoms.resize(atomPorts.size() * static_cast<std::size_t>(instances));
    for (int n = 0; n < instances; ++n) {
      LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, featureList);
      if (!instance) fail(words[0] + ": not instantiated");
      instancesRun.push_back(instance);
      // Gives each port some valid memory before activation. Atom ports are connected again just
      // below, audio ports in process before each run. Both instances of a mono plug-in share the
      // same control values.
      for (unsigned p = 0; p < ports; ++p) lilv_instance_connect_port(instance, p, &controls[p]);
      for (std::size_t a = 0; a < atomPorts.size(); ++a) {
        auto& buffer = atoms[static_cast<std::size_t>(n) * atomPorts.size() + a];
        // 1024 elements of 8 bytes, 8192 bytes a port. The 64-bit element type gives the alignment
        // that LV2 atoms need.
        buffer.assign(1024, 0);
        lilv_instance_connect_port(instance, atomPorts[a], buffer.data());
      }
      lilv_instance_activate(instance);
    }
    (void)block;
  }
  ~Lv2Job() override {
    for (LilvInstance* instance : instancesRun) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
  }
  void process(float* const* in, float* const* out, int frames) override {
    for (std::size_t n = 0; n < instancesRun.size(); ++n) {
      LilvInstance* instance = instancesRun[n];
      for (std::size_t c = 0; c < audioIn.size(); ++c) {
        // Two instances have one port pair each, so the instance number picks the channel (0 left,
        // 1 right); a single stereo instance goes by the port pair instead.
        const std::size_t channel = instancesRun.size() == 2 ? n : c;
        lilv_instance_connect_port(instance, audioIn[c], in[channel]);
        lilv_instance_connect_port(instance, audioOut[c], out[channel]);
      }
      // An empty atom sequence on every atom port, input or output.
      for (std::size_t a = 0; a < atomPorts.size(); ++a) {
        // The header is written again before each run, because a plug-in may have changed the
        // buffer in the run before. A size that covers only the sequence body means that no events
        // follow.
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[n * atomPorts.size() + a].data());
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
        seq->body.unit = 0;
        seq->body.pad = 0;
      }
      lilv_instance_run(instance, static_cast<uint32_t>(frames));
    }
  }

 private:
  std::vector<float> controls;
  std::vector<unsigned> audioIn, audioOut, atomPorts;
  std::vector<std::vector<std::uint64_t>> atoms;
  std::vector<LilvInstance*> instancesRun;
  LV2_URID_Map mapFeature{};
  int blockLength = 0;
  float sampleRate = 0;
  LV2_Options_Option options[5]{};
  LV2_Feature features[3]{};
};

// The timed processing, apart so that callgrind can count it alone
// (--toggle-collect='*timedFrames*'): total frames in blocks of block, the
// input looped every loop frames.
[[gnu::noinline]] void timedFrames(Job& job, std::vector<float> (&input)[2], float* const* out,
                                   long total, int block, int loop) {
  // Position in the looped noise. The buffers hold loop + block samples, so a block that starts
  // just below loop can be read in one piece. At 44100 Hz and 512 frames, block 87 starts at 44032
  // and ends at 44544, and the next one starts at 444.
  int at = 0;
  for (long done = 0; done < total; done += block) {
    // The last block is cut to fit: 441000 frames in blocks of 512 are 861 full blocks and one of
    // 168.
    const int frames = static_cast<int>(std::min<long>(block, total - done));
    float* in[2] = {input[0].data() + at, input[1].data() + at};
    job.process(in, out, frames);
    at = (at + frames) % loop;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10.0, settle = 1.0, check = 0.0;
  int rounds = 7, block = 512;
  float rate = 44100.0f;
  std::vector<std::string> jobWords;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value, so that the loop does not take it for a job.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--seconds") seconds = std::stod(value());
    else if (arg == "--rounds") rounds = std::stoi(value());
    else if (arg == "--block") block = std::stoi(value());
    else if (arg == "--rate") rate = std::stof(value());
    else if (arg == "--settle") settle = std::stod(value());
    else if (arg == "--check") check = std::stod(value());
    else jobWords.push_back(arg);
  }
  if (jobWords.empty() || rounds < 1 || block < 1 || seconds <= 0) fail("nothing to time");

  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  std::vector<std::unique_ptr<Job>> jobs;
  // The copy has to be job 0, since the results below subtract medians[0] as the baseline. A copy
  // named on the command line is skipped for that reason.
  jobs.push_back(std::make_unique<CopyJob>());
  for (const auto& words : jobWords) {
    if (words == "copy") continue;
    auto parts = split(words, ',');
    if (parts[0].rfind("vst:", 0) == 0) {
      parts[0] = parts[0].substr(4);
      jobs.push_back(std::make_unique<VstJob>(parts, rate, block));
    } else if (parts[0].rfind("lv2:", 0) == 0) {
      parts[0] = parts[0].substr(4);
      jobs.push_back(std::make_unique<Lv2Job>(world, parts, rate, block));
    } else {
      fail("unknown job " + words);
    }
  }

  // One second of noise at -12 dBFS, looped.
  const int loop = static_cast<int>(rate);
  std::vector<float> noise[2];
  std::mt19937 random(1);
  std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
  for (auto& channel : noise) {
    channel.resize(static_cast<std::size_t>(loop + block));
    for (float& v : channel) v = uniform(random);
  }
  std::vector<float> silence(static_cast<std::size_t>(block), 0.0f);
  std::vector<float> outL(static_cast<std::size_t>(block)), outR(static_cast<std::size_t>(block));
  float* out[2] = {outL.data(), outR.data()};

  // Silence at real-time pace first, for plug-ins that prepare their memory
  // on a worker thread.
  const auto blockTime = std::chrono::duration<double>(block / static_cast<double>(rate));
  // One second at 44100 Hz and 512 frames takes 87 passes of 11.6 ms. The sleep comes on top of
  // the processing, so the pace is real time or somewhat slower.
  for (double t = 0; t < settle; t += block / static_cast<double>(rate)) {
    for (auto& job : jobs) {
      float* in[2] = {silence.data(), silence.data()};
      job->process(in, out, block);
    }
    std::this_thread::sleep_for(blockTime);
  }

  if (check > 0) {
    const int echo = static_cast<int>(check * static_cast<double>(rate));
    // Long enough for the last window below: with an echo of 22050 frames and a block of 512 this
    // is 77687, and the window round the third echo ends at 71662.
    const int length = 3 * echo + block + echo / 2;
    for (auto& job : jobs) {
      std::vector<float> left;
      std::vector<float> impulse(static_cast<std::size_t>(block), 0.0f);
      for (int done = 0; done < length; done += block) {
        impulse[0] = done == 0 ? 1.0f : 0.0f;
        float* in[2] = {impulse.data(), impulse.data()};
        job->process(in, out, block);
        left.insert(left.end(), outL.begin(), outL.end());
      }
      std::printf("%-60s", job->name.c_str());
      for (int e = 0; e <= 3; ++e) {
        float peak = 0.0f;
        // A quarter of an echo either way, so that neighbouring windows do not overlap; the first
        // is cut off at 0. With an echo of 22050, window 1 runs from 16538 to just before 27562.
        const int from = std::max(0, e * echo - echo / 4), to = e * echo + echo / 4;
        for (int n = from; n < to; ++n) peak = std::max(peak, std::fabs(left[static_cast<std::size_t>(n)]));
        std::printf(" %8.4f", static_cast<double>(peak));
      }
      std::printf("\n");
    }
    return 0;
  }

  const long total = static_cast<long>(seconds * rate);
  const auto run = [&](Job& job) {
    const double start = threadCpuSeconds();
    timedFrames(job, noise, out, total, block, loop);
    return (threadCpuSeconds() - start) / seconds;
  };
  for (auto& job : jobs) run(*job);  // warm-up
  std::vector<std::vector<double>> times(jobs.size());
  for (int r = 0; r < rounds; ++r)
    for (std::size_t j = 0; j < jobs.size(); ++j) times[j].push_back(run(*jobs[j]));

  std::printf("%d rounds of %.2f s of audio at %.0f Hz, block %d\n", rounds, seconds,
              static_cast<double>(rate), block);
  std::printf("%-60s %12s %12s %12s\n", "job", "ms CPU / s", "less copy", "min .. max");
  std::vector<double> medians;
  for (auto& t : times) {
    // Sorting also puts the minimum at the front and the maximum at the back for the table. With
    // an even number of rounds the upper middle value is taken, such as the third of four.
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  for (std::size_t j = 0; j < jobs.size(); ++j)
    std::printf("%-60s %12.3f %12.3f %6.3f .. %.3f\n", jobs[j]->name.c_str(), medians[j] * 1e3,
                (medians[j] - medians[0]) * 1e3, times[j].front() * 1e3, times[j].back() * 1e3);
  // Needs two plug-ins besides the copy. With medians of 0.01 for the copy, 0.51 for the first
  // plug-in and 1.01 for the other, the ratio is 0.5 / 1.0 = 0.5: the first takes half the time.
  if (jobs.size() > 2) {
    std::printf("\nnet ratio of the first plug-in to each other:\n");
    for (std::size_t j = 2; j < jobs.size(); ++j)
      std::printf("  %-58s %.3f\n", jobs[j]->name.c_str(),
                  (medians[1] - medians[0]) / (medians[j] - medians[0]));
  }
  // The instances go before the world, because the plug-in data they were made from belongs to it.
  jobs.clear();
  lilv_world_free(world);
  return 0;
}
