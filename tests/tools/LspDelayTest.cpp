// The host library against a plug-in it did not grow up with: the stereo
// artistic delay of the lsp-plugins-vst package, when installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "quelta/PluginHost.h"

using quelta::PluginHost;

namespace {

constexpr const char* kLspDelay = "/usr/lib/vst/lsp-plugins/art-delay-stereo.so";

// A failed load is reported here with the loader's message, but the null pointer is still
// returned, so each test asserts on it before use. EXPECT is used because the fatal ASSERT macros
// need a function returning void.
std::unique_ptr<PluginHost> loadLsp() {
  std::string error;
  auto host = PluginHost::load(kLspDelay, error);
  EXPECT_TRUE(host) << error;
  return host;
}

}  // namespace

class LspDelay : public ::testing::Test {
 protected:
  // GoogleTest does not run a test body once SetUp has skipped, so a machine without the package
  // reports skips, not failures.
  void SetUp() override {
    if (!std::filesystem::exists(kLspDelay)) GTEST_SKIP() << kLspDelay << " is not installed (lsp-plugins-vst)";
  }
};

TEST_F(LspDelay, IdentityAndParameterStrings) {
  auto host = loadLsp();
  ASSERT_TRUE(host);
  host->open();
  EXPECT_EQ(host->effectName().text, "Artistic Delay Stereo");
  EXPECT_EQ(host->numInputs(), 2);
  EXPECT_EQ(host->numOutputs(), 2);
  EXPECT_GT(host->numParams(), 100);
  EXPECT_TRUE(host->flags() & effFlagsCanReplacing);
  const VstInt32 dadd0 = host->findParameter("dadd0");
  ASSERT_GE(dadd0, 0);
  // The value is 0.5 / 256, the same scaling as in the echo test, so the display must read half a
  // second.
  host->setParameter(dadd0, 0.001953125f);
  EXPECT_EQ(host->parameterDisplay(dadd0).text, "0.500");
  EXPECT_EQ(host->parameterLabel(dadd0).text, "s");
  for (VstInt32 i = 0; i < host->numParams(); i += 37) {
    const quelta::PluginString name = host->parameterName(i);
    EXPECT_TRUE(name.terminated) << i;
    EXPECT_FALSE(name.text.empty()) << i;
  }
}

TEST_F(LspDelay, TwoInstancesEchoAnImpulseAtTheirOwnDelay) {
  // One delay line each, 250 and 500 ms, dry off.
  auto setUp = [](PluginHost& host, float seconds) {
    host.open();
    host.setSampleRate(44100.0f);
    host.setBlockSize(512);
    const std::pair<const char*, float> settings[] = {
        {"dmax", 0.0f}, {"on0", 1.0f}, {"dadd0", seconds / 256.0f}, {"dry", 0.0f}};
    for (const auto& [name, value] : settings) {
      const VstInt32 index = host.findParameter(name);
      ASSERT_GE(index, 0) << name;
      host.setParameter(index, value);
    }
    host.setTimeInfo(120.0, 0.0);
    host.resume();
  };
  // Both instances exist before either is configured, so state shared inside the module would let
  // the second delay disturb the first.
  auto first = loadLsp();
  auto second = loadLsp();
  ASSERT_TRUE(first && second);
  setUp(*first, 0.25f);
  setUp(*second, 0.5f);

  std::vector<float> inL(512), inR(512), outL(512), outR(512);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  // Returns the sample position of the first left output above 0.01, or -1 after 100 blocks. An
  // echo at 11025 samples is found in block 21 at index 273, since 21 * 512 + 273 = 11025. The
  // 51200 samples searched leave room for the 22050 of the longer delay.
  auto echoAt = [&](PluginHost& host) {
    long at = -1;
    for (int block = 0; block < 100 && at < 0; ++block) {
      std::fill(inL.begin(), inL.end(), 0.0f);
      std::fill(inR.begin(), inR.end(), 0.0f);
      // The impulse goes into the first block only; the buffers are zeroed each round, so later
      // blocks carry silence.
      if (block == 0) inL[0] = inR[0] = 0.5f;
      host.processReplacing(in, out, 512);
      host.advanceTime(512);
      for (int i = 0; i < 512 && at < 0; ++i)
        if (std::fabs(outL[static_cast<std::size_t>(i)]) > 0.01f) at = block * 512L + i;
    }
    return at;
  };
  // Its delay memory is prepared on a worker thread after processing starts:
  // until then it stays silent, so feed silence in real time and try again.
  auto settledEchoAt = [&](PluginHost& host) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (const long at = echoAt(host); at >= 0) return at;
      std::fill(inL.begin(), inL.end(), 0.0f);
      std::fill(inR.begin(), inR.end(), 0.0f);
      for (int block = 0; block < 20; ++block) {
        host.processReplacing(in, out, 512);
        // A block of 512 samples lasts about 11.6 ms at 44100 Hz, so this sleep paces the silence
        // at roughly real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
      }
    }
    return -1L;
  };
  // The tolerance of 64 samples is about 1.5 ms. A result of -1, meaning no echo was found, falls
  // far outside it and fails too.
  EXPECT_NEAR(static_cast<double>(settledEchoAt(*first)), 0.25 * 44100, 64.0);
  EXPECT_NEAR(static_cast<double>(settledEchoAt(*second)), 0.5 * 44100, 64.0);
}
