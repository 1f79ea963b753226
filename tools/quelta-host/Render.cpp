// render: an audio file (or the built-in demo) through a plug-in into a file.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ToolSupport.h"

namespace quelta::tool {

// Reads or synthesises the whole input, runs it through one plug-in instance and keeps the whole
// result in memory before writing it. The input comes before the plug-in because its sample rate
// goes into the session settings that startPlugin applies. BlockRunner then does the processing,
// first for the optional settling and then for the timed render, while ProgressBar listens through
// a callback. The host is released before the file is written, and the summary is worked out from
// the finished output.
const char* const kRenderHelp =
    "usage: quelta-host render PLUGIN.so (-i INPUT | --demo) [-o OUTPUT] [options]\n"
    "\n"
    "Processes an audio file (WAV, FLAC, AIFF) through the plug-in in host-sized\n"
    "blocks and writes the result; the output format follows its extension\n"
    "(.wav 32-bit float, .flac and .aif/.aiff 24-bit). Mono input feeds both\n"
    "channels; the output is stereo at the input's sample rate.\n"
    "\n"
    "  -i, --input FILE      audio to process\n"
    "  --demo                process a built-in plucked melody instead (44.1 kHz);\n"
    "                        the output defaults to ./quelta-demo.wav\n"
    "  -o, --output FILE     where to write the result (required without --demo)\n"
    "  -p, --param K=V       set parameter K (name or index) to V in 0..1;\n"
    "                        repeatable, applied in order after --program\n"
    "  --program NAME        send the 18 values of a factory program first\n"
    "  --block N             frames per block (default 512)\n"
    "  --tempo BPM           tempo in the host time info (default 120)\n"
    "  --ppq-start Q         song position of the first frame, in quarter notes (default 0)\n"
    "  --no-time             give the plug-in no time info at all\n"
    "  --tail SECONDS        silence processed after the input so echoes ring out (default 3)\n"
    "  --settle SECONDS      feed silence at real-time pace first, for plug-ins that\n"
    "                        prepare on a worker thread (default 0)\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "\n"
    "example: quelta-host render CorvaneQuelta.so -i in.wav -o out.wav --program \"wiper\" -p Fbck=0.6\n";

namespace {

// Draws on stderr, so the summary on stdout stays free of bar characters. It holds no clock:
// update is driven by the runner after each block.
class ProgressBar {
 public:
  // A total of 0 switches the bar off, which also keeps update from dividing by zero.
  ProgressBar(std::int64_t total, bool enabled) : total(total), enabled(enabled && total > 0) {}
  void update(std::int64_t done) {
    if (!enabled) return;
    const int percent = static_cast<int>(done * 100 / total);
    // Small blocks would otherwise redraw the same picture thousands of times. It also means the
    // closing newline is printed once, since 100 is drawn once.
    if (percent == shown) return;
    shown = percent;
    constexpr int kWidth = 40;
    // Both divisions round down: 37 percent gives 1480 / 100, so 14 of 40 cells are filled.
    const int filled = percent * kWidth / 100;
    // The carriage return draws over the previous bar. The first precision cuts the row of hashes
    // to the filled cells, and the empty string padded to the remaining width supplies the blanks.
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
                 percent);
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::int64_t total;
  bool enabled;
  // Starts at a value no percentage has, so a first update at 0 percent is still drawn.
  int shown = -1;
};

}  // namespace

// Option values are checked while parsing, and combinations of options afterwards, so their order
// on the command line doesn't matter. Repeated options overwrite the earlier value, except -p,
// which adds to the list.
int runRender(const std::vector<std::string>& args) {
  std::string pluginPath, inputPath, outputPath;
  bool demo = false, quiet = false;
  double tail = 3.0, settleSeconds = 0.0;
  SessionSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kRenderHelp, stdout);
      return 0;
    } else if (a == "-i" || a == "--input") {
      inputPath = optionValue(args, i);
    } else if (a == "-o" || a == "--output") {
      outputPath = optionValue(args, i);
    } else if (a == "--demo") {
      demo = true;
    } else if (a == "-p" || a == "--param") {
      settings.params.push_back(parseAssignment(optionValue(args, i)));
    } else if (a == "--program") {
      settings.program = optionValue(args, i);
      // An empty name stands for "no program" in SessionSettings, so without this check an
      // explicit empty value would be silently ignored.
      if (settings.program.empty()) throw Failure("--program needs a program name");
    } else if (a == "--block") {
      settings.blockSize = parseCount(optionValue(args, i), "--block", 1, 1 << 16);
    } else if (a == "--tempo") {
      settings.tempo = parseNumber(optionValue(args, i), "--tempo");
      if (settings.tempo <= 0.0 || settings.tempo > 10000.0) throw Failure("--tempo must lie above 0 and up to 10000");
    } else if (a == "--ppq-start") {
      settings.ppqStart = parseNumber(optionValue(args, i), "--ppq-start");
    } else if (a == "--no-time") {
      settings.timeInfo = false;
    } else if (a == "--tail") {
      tail = parseNumber(optionValue(args, i), "--tail");
      if (tail < 0.0 || tail > 3600.0) throw Failure("--tail must lie from 0 to 3600 seconds");
    } else if (a == "--settle") {
      settleSeconds = parseNumber(optionValue(args, i), "--settle");
      if (settleSeconds < 0.0 || settleSeconds > 60.0) throw Failure("--settle must lie from 0 to 60 seconds");
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      throw Failure("render: unknown option " + a);
    } else if (pluginPath.empty()) {
      pluginPath = a;
    } else {
      throw Failure("render: unexpected argument " + a);
    }
  }
  if (pluginPath.empty()) throw Failure("render needs a plug-in path");
  if (demo && !inputPath.empty()) throw Failure("render takes either -i INPUT or --demo, not both");
  if (!demo && inputPath.empty()) throw Failure("render needs -i INPUT (or --demo)");
  if (outputPath.empty()) {
    if (!demo) throw Failure("render needs -o OUTPUT");
    outputPath = "quelta-demo.wav";
  }
  // Runs before any audio is read or any plug-in loaded, so a path it rejects doesn't cost a
  // finished render.
  checkOutputPath(outputPath);

  const StereoAudio input = demo ? makeDemoSignal(44100.0f) : readAudio(inputPath);
  settings.sampleRate = input.sampleRate;
  auto host = startPlugin(pluginPath, settings);

  // Rounds to the nearest frame: 0.5 s at 11025 Hz is 5512.5 and becomes 5513.
  const auto tailFrames = static_cast<std::int64_t>(std::llround(tail * input.sampleRate));
  const std::int64_t total = static_cast<std::int64_t>(input.frames()) + tailFrames;
  StereoAudio output;
  output.sampleRate = input.sampleRate;
  // The runner writes by index and doesn't grow the output, so it must already hold all frames,
  // input and tail.
  output.resize(static_cast<std::size_t>(total));

  // Worth a bar only when it takes a while and someone is watching.
  ProgressBar bar(total, !quiet && isatty(STDERR_FILENO) && total > static_cast<std::int64_t>(input.sampleRate * 20.0f));
  BlockRunner runner(*host, settings.blockSize);
  // Settling happens before the clocks are read, so its sleeps don't count towards the reported
  // time. It uses the same runner and instance as the render, so whatever the plug-in prepared is
  // still there.
  settle(*host, runner, settings, settleSeconds);
  const double wallStart = wallSeconds();
  // Read after the wall clock here and before it at the end, so the CPU interval lies within the
  // wall interval. It covers this thread alone; work on a plug-in's own threads isn't in it.
  const double cpuStart = threadCpuSeconds();
  runner.run(input, total, &output, [&bar](std::int64_t done) { bar.update(done); });
  const double cpu = threadCpuSeconds() - cpuStart;
  const double wall = wallSeconds() - wallStart;
  // The runner keeps a reference to this host and must not be used from here on.
  host.reset();

  writeAudio(outputPath, output);

  if (!quiet) {
    // Measures the whole output, so the silence in a long tail lowers the RMS figure.
    const Levels levels = measure(output);
    const double seconds = static_cast<double>(total) / input.sampleRate;
    std::printf("Rendered %.2f s of audio (%.2f s input + %.2f s tail) at %.0f Hz, block %d\n", seconds,
                static_cast<double>(input.frames()) / input.sampleRate, static_cast<double>(tailFrames) / input.sampleRate,
                static_cast<double>(input.sampleRate), settings.blockSize);
    std::printf("Peak %s (%.4f), RMS %s\n", formatDb(levels.peak).c_str(), static_cast<double>(levels.peak),
                formatDb(levels.rms).c_str());
    // The speed is audio time over wall time: 10 s rendered in 0.5 s prints 20.0x. A wall time of
    // zero prints 0.0 rather than dividing by it.
    std::printf("Time %.3f s wall, %.3f s CPU: %.1fx real time\n", wall, cpu, wall > 0.0 ? seconds / wall : 0.0);
    if (levels.nonFinite) std::printf("Warning: %zu output samples were not finite\n", levels.nonFinite);
    std::printf("%s written to %s\n", demo ? "Demo" : "Result", outputPath.c_str());
  }
  return 0;
}

}  // namespace quelta::tool
