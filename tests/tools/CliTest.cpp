// The quelta-host command line: its commands against the tiny test module
// (and the real module when it is built), and failures that must end with
// a message and exit code 2, never a crash.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The exit code keeps its -1 until run() sees a normal exit, so a command that could not be
// started never looks like a success.
struct Result {
  int exitCode = -1;  // -1: ended by a signal
  std::string output;
};

// Makes one shell word of any argument. A single quote cannot be escaped inside single quotes, so
// each one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// An empty argument becomes '' and still counts as an argument.
std::string quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test a fresh temporary directory, which holds the captured output as well as the
// audio files, and deletes it with everything in it afterwards.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quelta-cli-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and is
    // copied to dir after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool through the shell and waits for it. Each call overwrites the same log, so the
  // text is read into the result before the next run.
  Result run(const std::vector<std::string>& args) {
    std::string command = quote(QUELTA_HOST_PATH);
    for (const std::string& a : args) command += " " + quote(a);
    const std::string log = dir + "/output.txt";
    // Standard error is joined to standard output after that has been sent to the log, so both end
    // up there; in the other order, errors would miss it. Reading from /dev/null gives the tool
    // end of file instead of letting it wait for input.
    command += " > " + quote(log) + " 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    Result result;
    // The wait status holds an exit code only after a normal exit, hence the check before it is
    // unpacked.
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
};

// A frame is one sample per channel, so frame i of a stereo file is at 2 * i and 2 * i + 1.
struct Audio {
  int rate = 0, channels = 0;
  std::vector<float> samples;  // interleaved
};

// Reads a whole file as floats. A file that cannot be opened gives rate 0, no channels and no
// samples, which the callers' checks on those values then catch.
Audio readFile(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return audio;
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  // The library counts frames, while the vector needs room for every channel's sample.
  audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

// Must return void, because ASSERT_NE leaves the function with a plain return.
void writeMono(const std::string& path, int rate, const std::vector<float>& samples, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // With one channel, the number of frames equals the number of samples.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

}  // namespace

// Help has to succeed with code 0 in each spelling, with or without a command, and without the
// plug-in path that info and compare otherwise need.
TEST_F(CliTest, HelpForEveryCommand) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"help", "render"}, {"info", "--help"}, {"render", "-h"}, {"compare", "--help"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_NE(r.output.find("usage: quelta-host"), std::string::npos) << r.output;
  }
}

// The value given with -p must show up in the table, so 0.75 is expected as 0.750. The identity is
// printed both as characters and as their byte values: T is 0x54, i is 0x69, n is 0x6E and y is
// 0x79.
TEST_F(CliTest, InfoShowsIdentityAndParameterTable) {
  const Result r = run({"info", TINY_PLUGIN_PATH, "-p", "Spare=0.75"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* expected : {"Tiny Gain", "Quelta tests", "'Tiny' (0x54696E79)", "Inputs         2",
                               "replacing", "receiveVstMidiEvent  1", "Spare", "0.750",
                               "switch,int-range int 0..1"})
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
}

TEST_F(CliTest, RenderAppliesParametersAndFeedsMonoToBothChannels) {
  const std::string input = path("in.flac");
  // At 22050 Hz these 4410 samples last 0.2 s.
  std::vector<float> ramp(4410);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  writeMono(input, 22050, ramp, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);

  // Gain 0.25 gives a factor of 0.5 in the tiny module; parameters go in order.
  const std::string output = path("out.wav");
  // The first parameter is set by index and then by name in another letter case; the later 0.25
  // must win. Blocks of 100 do not divide the 4410 input frames, so the input ends 10 frames into
  // a block.
  const Result r = run({"render", TINY_PLUGIN_PATH, "-i", input, "-o", output, "--block", "100", "--tail", "0.5",
                        "-p", "0=0.9", "-p", "gain=0.25"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Peak"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;

  // Comparing with the file as read back, not with the ramp, keeps the rounding to 24 bits out of
  // the result.
  const Audio in = readFile(input);
  const Audio out = readFile(output);
  ASSERT_EQ(out.rate, 22050);
  ASSERT_EQ(out.channels, 2);
  // The tail of 0.5 s adds 11025 frames to the 4410 of the input: 15435 frames, or 30870
  // interleaved samples.
  ASSERT_EQ(out.samples.size(), 2 * (in.samples.size() + 11025));
  // A step of 97 against blocks of 100 moves the checked position within the block: 0, 97, 94, 91
  // and so on.
  for (std::size_t i = 0; i < in.samples.size(); i += 97) {
    EXPECT_FLOAT_EQ(out.samples[2 * i], 0.5f * in.samples[i]) << i;
    EXPECT_FLOAT_EQ(out.samples[2 * i + 1], 0.5f * in.samples[i]) << i;
  }
  // The tail is fed silence, and a plain gain turns silence into exact zero.
  EXPECT_EQ(out.samples.back(), 0.0f);
}

TEST_F(CliTest, RenderDemoSaysWhereTheResultIs) {
  const std::string output = path("demo.aiff");
  const Result r = run({"render", TINY_PLUGIN_PATH, "--demo", "-o", output, "--no-time", "--tail", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(output), std::string::npos) << r.output;
  const Audio out = readFile(output);
  EXPECT_EQ(out.rate, 44100);
  // For two channels this means more than one second of sound.
  ASSERT_GT(out.samples.size(), 2u * 44100u);
  // The bounds show that the demo signal is neither near silence nor at full scale, without fixing
  // its exact shape.
  float peak = 0.0f;
  for (float v : out.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f);
  EXPECT_LT(peak, 1.0f);
}

// The same module stands on both sides, with a parameter changed for B alone. Timings vary from
// run to run, so the test looks for the report's wording and not for a value of the ratio.
TEST_F(CliTest, CompareReportsBothAndTheRatio) {
  const Result r = run({"compare", TINY_PLUGIN_PATH, TINY_PLUGIN_PATH, "--seconds", "0.5", "--rounds", "3",
                        "--settle", "0", "--b-param", "Gain=1"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("3 rounds of 0.50 s"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ratio A/B"), std::string::npos) << r.output;
}

TEST_F(CliTest, FailuresExitWithCodeTwoAndAMessage) {
  const std::string tiny = TINY_PLUGIN_PATH;
  const std::string out = path("x.wav");
  const std::string garbage = path("garbage.wav");
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file before the tool opens it.
  std::ofstream(garbage) << "not audio at all";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row pairs the arguments with a part of the expected message. The long parameter index
  // does not fit in 32 bits; it must be refused like index 7, not wrapped round to a valid one.
  const std::vector<Case> cases = {
      {{}, "usage"},
      {{"frobnicate"}, "unknown command"},
      {{"info"}, "needs a plug-in path"},
      {{"info", "/no/such/plugin.so"}, "no such file"},
      {{"info", TINY_NO_ENTRY_PATH}, "no VST entry point"},
      {{"info", TINY_BAD_MAGIC_PATH}, "bad magic"},
      {{"info", tiny, "--bogus"}, "unknown option"},
      {{"info", TINY_ABSURD_COUNTS_PATH}, "refusing"},
      {{"render", TINY_ABSURD_COUNTS_PATH, "--demo", "-o", out}, "refusing"},
      {{"render", tiny}, "needs -i INPUT"},
      {{"render", tiny, "--demo", "-i", garbage, "-o", out}, "not both"},
      {{"render", tiny, "-i", "/no/such.wav", "-o", out}, "cannot read audio file"},
      {{"render", tiny, "-i", garbage, "-o", out}, "cannot read audio file"},
      {{"render", tiny, "--demo", "-o", path("x.mp3")}, "output format"},
      {{"render", tiny, "--demo", "-o", "/no/such/dir/x.wav"}, "cannot write"},
      {{"render", tiny, "--demo", "-o", out, "--block"}, "needs a value"},
      {{"render", tiny, "--demo", "-o", out, "--block", "0"}, "whole number"},
      {{"render", tiny, "--demo", "-o", out, "--block", "12x"}, "not a number"},
      {{"render", tiny, "--demo", "-o", out, "--tempo", "nan"}, "not a number"},
      {{"render", tiny, "--demo", "-o", out, "--tail", "-1"}, "--tail"},
      {{"render", tiny, "--demo", "-o", out, "-p", "Gain"}, "NAME=VALUE"},
      {{"render", tiny, "--demo", "-o", out, "-p", "Gain=1.5"}, "outside the host range"},
      {{"render", tiny, "--demo", "-o", out, "-p", "Volume=0.5"}, "no parameter named"},
      {{"render", tiny, "--demo", "-o", out, "-p", "7=0.5"}, "out of range"},
      {{"render", tiny, "--demo", "-o", out, "-p", "99999999999=0.5"}, "out of range"},
      {{"render", tiny, "--demo", "-o", out, "--program", "nonesuch"}, "no factory program"},
      {{"render", tiny, "--demo", "-o", out, "--program", "wiper"}, "only 3 parameters"},
      {{"compare", tiny}, "two plug-in paths"},
      {{"compare", tiny, "/no/such.so", "--settle", "0"}, "no such file"},
      {{"compare", tiny, tiny, "--rounds", "0"}, "whole number"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    // The joined arguments tell which row failed, since all rows share these two checks.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(r.exitCode, 2) << line << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << line << "\n" << r.output;
  }
  // Most render rows name this same file, so one check after the loop covers them together.
  EXPECT_FALSE(fs::exists(out)) << "no output is written when the command fails";
}

#ifdef QUELTA_MODULE_PATH
TEST_F(CliTest, TheRealModuleRendersAFactoryProgram) {
  const Result info = run({"info", QUELTA_MODULE_PATH});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("Corvane Quelta"), std::string::npos);
  EXPECT_NE(info.output.find("'QLTA'"), std::string::npos);

  // A tempo-synced program: the clock mode is switched off first and arrives
  // again last, so the delay time follows the tempo afterwards.
  const Result program = run({"info", QUELTA_MODULE_PATH, "--program", "8th fast tape"});
  ASSERT_EQ(program.exitCode, 0) << program.output;
  EXPECT_NE(program.output.find("Dly<>Clk                          0.750000  clk"), std::string::npos)
      << program.output;
  EXPECT_NE(program.output.find("Fbck                     dB       0.404367"), std::string::npos) << program.output;
  // A quarter note at 120 bpm lasts 60 / 120 = 0.5 s, so an eighth is 250 ms.
  EXPECT_NE(program.output.find("DlyTime                  ms       0.078125  250 "), std::string::npos)
      << "an eighth at 120 bpm\n" << program.output;

  const std::string output = path("quelta.wav");
  // This program name is refused for the tiny module, which has too few parameters, but must load
  // here, together with a single parameter given by name.
  const Result r = run({"render", QUELTA_MODULE_PATH, "--demo", "--program", "wiper", "-p", "Fbck=0.6", "-o", output,
                        "--tail", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Audio out = readFile(output);
  ASSERT_EQ(out.channels, 2);
  float peak = 0.0f;
  for (float v : out.samples) {
    // A NaN would pass the peak check unnoticed, because std::max keeps the old peak when the
    // comparison with NaN is false.
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.01f);
}
#endif
