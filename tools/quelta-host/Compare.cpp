// compare: CPU cost of two plug-ins on the same audio, measured in one run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ToolSupport.h"

namespace quelta::tool {

// The defaults quoted for --seconds, --rounds and --settle repeat the initial values in
// runCompare, so change both together. The text contains bare percent signs and is printed with
// fputs; as a printf format it would be misread.
const char* const kCompareHelp =
    "usage: quelta-host compare A.so B.so [-i INPUT | --demo] [options]\n"
    "\n"
    "Times two plug-ins on the same audio in one process: each round processes\n"
    "the audio through A and through B (the order alternates from round to\n"
    "round) and takes the thread CPU time of each. Reported: the median CPU\n"
    "time per second of audio for each plug-in, and the ratio A/B.\n"
    "\n"
    "  -i, --input FILE    audio to process (default: the built-in demo)\n"
    "  --demo              use the built-in plucked melody (44.1 kHz)\n"
    "  --a-param K=V       parameter for A (name or index, value 0..1); repeatable\n"
    "  --b-param K=V       parameter for B; repeatable\n"
    "  --a-program NAME    factory program for A first (as render --program)\n"
    "  --block N           frames per block (default 512)\n"
    "  --seconds S         seconds of audio per round; the input is looped (default 10)\n"
    "  --rounds N          timed rounds (default 7), after one untimed warm-up\n"
    "  --settle S          seconds of silence fed at real-time pace before the\n"
    "                      warm-up (default 1), for plug-ins that prepare their\n"
    "                      memory on a worker thread\n"
    "  --tempo BPM         tempo in the host time info (default 120)\n"
    "  --no-time           give neither plug-in time info\n"
    "\n"
    "A comparable job: Corvane Quelta at 500 ms, 50% feedback, high cut on, against\n"
    "the artistic stereo delay of the lsp-plugins-vst package with one delay line\n"
    "of 500 ms (4 s of delay memory), feedback at -6 dB through its own 500 ms\n"
    "line, a 4 kHz high cut, dry level as it is:\n"
    "\n"
    "  quelta-host compare CorvaneQuelta.so /usr/lib/vst/lsp-plugins/art-delay-stereo.so \\\n"
    "    --a-param DlyTime=0.15625 --a-param Fbck=0.5 --a-param HiCut=0.75 \\\n"
    "    --b-param dmax=0.125 --b-param on0=1 --b-param dadd0=0.001953125 \\\n"
    "    --b-param fbe0=1 --b-param fbg0=0.92474 --b-param fbadd0=0.001953125 \\\n"
    "    --b-param hc0=1 --b-param fhc0=0.43622\n"
    "\n"
    "(lsp: dmax 0.125 = 4 s, dadd/fbadd = seconds / 256, fbg0 0.92474 = -6.02 dB,\n"
    "fhc0 0.43622 = 4000 Hz; check any setting with: quelta-host info B.so -p K=V)\n";

namespace {

// One side of the comparison. The option loop fills settings before the plug-in is started, host
// stays null until startPlugin returns, and cpuPerSecond gains one value per timed round; the
// warm-up is not stored.
struct Contender {
  std::string path;
  SessionSettings settings;
  std::unique_ptr<PluginHost> host;
  std::vector<double> cpuPerSecond;
};

// Takes a copy, so sorting leaves the caller's values in the order of the rounds. The list must
// not be empty, or values[n / 2 - 1] would lie out of range; --rounds is at least 1 for that
// reason. {3, 1, 2} gives 2 and {1, 2, 3, 4} gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int runCompare(const std::vector<std::string>& args) {
  Contender a, b;
  std::string inputPath;
  bool demo = false;
  int rounds = 7;
  double seconds = 10.0, settleSeconds = 1.0;
  // Holds the options that apply to both sides. They are copied into a and b only after the loop,
  // so their place on the command line does not matter.
  SessionSettings common;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kCompareHelp, stdout);
      return 0;
    } else if (arg == "-i" || arg == "--input") {
      inputPath = optionValue(args, i);
    } else if (arg == "--demo") {
      demo = true;
    } else if (arg == "--a-param") {
      a.settings.params.push_back(parseAssignment(optionValue(args, i)));
    } else if (arg == "--b-param") {
      b.settings.params.push_back(parseAssignment(optionValue(args, i)));
    } else if (arg == "--a-program") {
      a.settings.program = optionValue(args, i);
    } else if (arg == "--block") {
      common.blockSize = parseCount(optionValue(args, i), "--block", 1, 1 << 16);
    } else if (arg == "--seconds") {
      seconds = parseNumber(optionValue(args, i), "--seconds");
      if (seconds < 0.1 || seconds > 3600.0) throw Failure("--seconds must lie from 0.1 to 3600");
    } else if (arg == "--rounds") {
      rounds = parseCount(optionValue(args, i), "--rounds", 1, 1000);
    } else if (arg == "--settle") {
      settleSeconds = parseNumber(optionValue(args, i), "--settle");
      if (settleSeconds < 0.0 || settleSeconds > 60.0) throw Failure("--settle must lie from 0 to 60 seconds");
    } else if (arg == "--tempo") {
      common.tempo = parseNumber(optionValue(args, i), "--tempo");
      if (common.tempo <= 0.0 || common.tempo > 10000.0) throw Failure("--tempo must lie above 0 and up to 10000");
    } else if (arg == "--no-time") {
      common.timeInfo = false;
    } else if (!arg.empty() && arg[0] == '-') {
      throw Failure("compare: unknown option " + arg);
    } else {
      // The order of the two paths decides which plug-in is A, and so which one the --a-param and
      // --b-param settings go to. Options may stand before, between or after them.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) throw Failure("compare needs two plug-in paths");
  if (demo && !inputPath.empty()) throw Failure("compare takes either -i INPUT or --demo, not both");
  a.path = positional[0];
  b.path = positional[1];

  // The demo is also what runs when no input is named, so --demo only makes the choice explicit.
  const StereoAudio source = inputPath.empty() ? makeDemoSignal(44100.0f) : readAudio(inputPath);
  // Must come before the looping below, where an empty source would mean a remainder by zero.
  if (source.frames() == 0) throw Failure("the input holds no audio");
  // The same stretch of audio for every run: the source looped to length.
  StereoAudio audio;
  audio.sampleRate = source.sampleRate;
  // At 44100 Hz the default of 10 seconds is 441000 frames, which is the four-second demo of
  // 176400 frames played two and a half times.
  audio.resize(static_cast<std::size_t>(std::llround(seconds * source.sampleRate)));
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    audio.left[i] = source.left[i % source.frames()];
    audio.right[i] = source.right[i % source.frames()];
  }
  const auto frames = static_cast<std::int64_t>(audio.frames());
  // Taken from the rounded frame count rather than from the option, so that the CPU time is
  // divided by the audio really processed.
  const double audioSeconds = static_cast<double>(frames) / audio.sampleRate;

  // Both plug-ins are started before either is timed, so loading and opening them stays out of the
  // figures.
  for (Contender* c : {&a, &b}) {
    c->settings.sampleRate = audio.sampleRate;
    c->settings.blockSize = common.blockSize;
    c->settings.tempo = common.tempo;
    c->settings.timeInfo = common.timeInfo;
    c->host = startPlugin(c->path, c->settings);
  }
  // Declared after a and b, so the runners are destroyed before the hosts they were built on.
  BlockRunner runnerA(*a.host, common.blockSize), runnerB(*b.host, common.blockSize);
  // The time is reset before the clock is read, which keeps that call out of the measurement. Both
  // sides get the same audio and the same number of frames, so the results can be compared
  // directly.
  auto timedRun = [&](Contender& c, BlockRunner& runner) {
    resetTime(*c.host, c.settings);
    const double start = threadCpuSeconds();
    runner.run(audio, frames, nullptr);
    return threadCpuSeconds() - start;
  };

  // Settling comes before the warm-up, since the warm-up should already run on a plug-in whose
  // memory is ready.
  settle(*a.host, runnerA, a.settings, settleSeconds);
  settle(*b.host, runnerB, b.settings, settleSeconds);
  timedRun(a, runnerA);  // warm-up: caches, first-touch allocations, lazy set-up
  timedRun(b, runnerB);
  for (int round = 0; round < rounds; ++round) {
    // Swapping the order spreads the effects of going first, such as cache contents and clock
    // speed, over both sides. With the default of 7 rounds A goes first in four and B in three.
    if (round % 2 == 0) {
      a.cpuPerSecond.push_back(timedRun(a, runnerA) / audioSeconds);
      b.cpuPerSecond.push_back(timedRun(b, runnerB) / audioSeconds);
    } else {
      b.cpuPerSecond.push_back(timedRun(b, runnerB) / audioSeconds);
      a.cpuPerSecond.push_back(timedRun(a, runnerA) / audioSeconds);
    }
  }

  std::printf("%d rounds of %.2f s of audio at %.0f Hz, block %d\n", rounds, audioSeconds,
              static_cast<double>(audio.sampleRate), common.blockSize);
  std::printf("%-3s %-40s %14s %10s %10s %8s\n", "", "plug-in", "ms CPU / s", "min", "max", "load");
  for (Contender* c : {&a, &b}) {
    // lo and hi are iterators into the list, which stays unchanged while they are in use because
    // median sorts its own copy.
    const auto [lo, hi] = std::minmax_element(c->cpuPerSecond.begin(), c->cpuPerSecond.end());
    // CPU seconds per second of audio: 0.005 is printed as 5 ms and as a load of 0.50 % of one
    // core.
    const double mid = median(c->cpuPerSecond);
    std::printf("%-3s %-40s %14.3f %10.3f %10.3f %7.2f%%\n", c == &a ? "A" : "B", c->host->effectName().text.c_str(),
                mid * 1e3, *lo * 1e3, *hi * 1e3, mid * 100.0);
  }
  // Below 1 means that A is the cheaper one: 2 ms against 4 ms gives 0.500. A median of zero for B
  // would make the division meaningless, so that case gets a message of its own.
  const double ma = median(a.cpuPerSecond), mb = median(b.cpuPerSecond);
  if (mb > 0.0)
    std::printf("ratio A/B %.3f\n", ma / mb);
  else
    std::printf("ratio A/B undefined (B took no measurable time)\n");
  return 0;
}

}  // namespace quelta::tool
