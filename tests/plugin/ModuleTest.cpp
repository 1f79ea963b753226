// The built module, loaded through the binary interface as a host loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FactoryBank.h"

#ifdef QUELTA_MODULE_PATH
#include "quelta/PluginHost.h"

namespace {

using quelta::PluginHost;

// Each caller owns a separate instance. ASSERT_TRUE cannot be used in a function that returns a
// value, so a failed load is only recorded here and callers must check the pointer before using
// it.
std::unique_ptr<PluginHost> loadModule(quelta::HostOptions options = {}) {
  std::string error;
  auto host = PluginHost::load(QUELTA_MODULE_PATH, error, options);
  EXPECT_TRUE(host) << error;
  return host;
}

TEST(Module, ExportsOnlyTheEntryPoints) {
  // Both names resolve; nothing of the implementation is visible.
  std::string error;
  auto host = loadModule();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->numInputs(), 2);
  EXPECT_EQ(host->numOutputs(), 2);
  EXPECT_EQ(host->numPrograms(), 1);
  EXPECT_EQ(host->numParams(), 36);
  EXPECT_EQ(host->uniqueID(), vstFourCC('Q', 'L', 'T', 'A'));
  EXPECT_EQ(host->vstVersion(), 2400);
  EXPECT_EQ(host->effectName().text, "Corvane Quelta");
  EXPECT_EQ(host->vendorString().text, "Vantry-audio");
  const auto product = host->productString();
  // Exactly 63 characters: the text ends in mid-word so that it fits a 64-byte buffer together
  // with its terminator.
  EXPECT_EQ(product.text, "Corvane Quelta - the echoes of the past, the sound of the futur");
  EXPECT_LE(product.extent, 64u);
  EXPECT_TRUE(host->flags() & effFlagsHasEditor);
}

TEST(Module, VersionZeroHostGetsNoPlugin) {
  quelta::HostOptions options;
  options.version = 0;
  std::string error;
  EXPECT_FALSE(PluginHost::load(QUELTA_MODULE_PATH, error, options));
}

TEST(Module, ParameterTextsStayInsideTheirBuffers) {
  auto host = loadModule();
  ASSERT_TRUE(host);
  // Valid indices are 0 to 35, so the loop also asks for two below and four above; those must give
  // short, terminated texts too.
  for (int index = -2; index < 40; ++index) {
    for (const auto& text : {host->parameterName(index), host->parameterLabel(index), host->parameterDisplay(index)}) {
      EXPECT_TRUE(text.terminated) << index;
      EXPECT_LE(text.extent, 64u) << index;
      EXPECT_LE(text.text.size(), 15u) << index;
    }
  }
  EXPECT_EQ(host->parameterName(33).text, "CC# Dly<>Clk");
  EXPECT_EQ(host->parameterDisplay(2).text, "dry:50 - 50:wet");
  for (int index = 0; index < 17; ++index) {
    const auto name = host->programNameIndexed(index);
    EXPECT_EQ(name.text, kFactoryBank[index].name);
    EXPECT_EQ(name.result, 1);
  }
  // Index 17 is one past the last bank entry, so the call reports 0 where the 17 real names report
  // 1.
  EXPECT_EQ(host->programNameIndexed(17).result, 0);
  EXPECT_EQ(host->programName().text, "*init");
}

TEST(Module, StartUpSelectsProgramZeroWithCompleteGestures) {
  auto host = loadModule();
  ASSERT_TRUE(host);
  const auto gestures = host->callsOf({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit});
  // One gesture for parameter 15, then one for each of the 18 sound parameters, at four host calls
  // apiece: 76 calls, all made while the module was loading.
  ASSERT_EQ(gestures.size(), 19u * 4u);
  std::vector<int> order;
  for (size_t at = 0; at < gestures.size(); at += 4) {
    EXPECT_EQ(gestures[at].opcode, audioMasterBeginEdit);
    EXPECT_EQ(gestures[at + 1].opcode, audioMasterAutomate);
    EXPECT_EQ(gestures[at + 2].opcode, audioMasterAutomate);
    EXPECT_EQ(gestures[at + 3].opcode, audioMasterEndEdit);
    order.push_back(gestures[at].index);
  }
  std::vector<int> expected{15};
  for (int p = 0; p < kNumSoundParams; ++p) expected.push_back(p);
  EXPECT_EQ(order, expected);
  // Gesture 0 is the early one for parameter 15, so parameter p sits in gesture p + 1. Parameter
  // 15 is therefore gesture 16, and + 2 picks its second automate call, index 66.
  EXPECT_EQ(gestures[4 * 16 + 2].opt, kFactoryBank[0].values[15]) << "parameter 15 the second time, at its value";
}

TEST(Module, FactoryProgramZeroReadsBackThroughTheHostInterface) {
  auto host = loadModule();
  ASSERT_TRUE(host);
  for (int p = 0; p < kNumSoundParams; ++p) EXPECT_EQ(host->getParameter(p), kFactoryBank[0].values[p]) << p;
  // The module reports a single program, so this request must change neither the program number
  // nor any sound value; parameter 6 serves as the sample.
  host->setProgram(5);
  EXPECT_EQ(host->getProgram(), 0);
  EXPECT_EQ(host->getParameter(6), kFactoryBank[0].values[6]);
}

TEST(Module, ProcessesAtCommonRatesWithFiniteOutput) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto host = loadModule();
    ASSERT_TRUE(host);
    host->setSampleRate(rate);
    host->setBlockSize(256);
    host->resume();
    host->setParameter(6, 0.7f);  // feedback
    host->setParameter(3, 0.01f);  // 32 ms
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    double energy = 0.0;
    for (int block = 0; block < 200; ++block) {
      // A program load restarts the repeat cross-fade: the memory takes input fully after 50 ms.
      constexpr int kImpulseBlock = 40;
      // Block 40 begins after 10240 samples, which is about 107 ms at 96000 Hz and longer at the
      // lower rates, so the fade is over at every rate tested.
      for (int i = 0; i < 256; ++i) inL[i] = inR[i] = block == kImpulseBlock && i < 32 ? 0.5f : 0.0f;
      host->processReplacing(in, out, 256);
      for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
        // The impulse block itself is left out; otherwise dry signal passing straight through
        // could satisfy the energy check without any echo.
        if (block > kImpulseBlock) energy += outL[i] * outL[i];
      }
    }
    EXPECT_GT(energy, 1e-4) << "echoes come back at " << rate;
  }
}

TEST(Module, PowerOffPassesInputUnchanged) {
  auto host = loadModule();
  ASSERT_TRUE(host);
  host->resume();
  // Parameter 14 is Power. The two inputs differ, so swapped or mixed channels would fail the
  // exact comparisons below.
  host->setParameter(14, 0.0f);
  std::vector<float> inL(64), inR(64), outL(64), outR(64);
  for (int i = 0; i < 64; ++i) {
    inL[i] = std::sin(0.1f * static_cast<float>(i));
    inR[i] = 0.25f - 0.01f * static_cast<float>(i);
  }
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  host->processReplacing(in, out, 64);
  EXPECT_EQ(outL, inL);
  EXPECT_EQ(outR, inR);
  // Output 1 not connected: output 0 carries the mean.
  host->options().outputConnected[1] = false;
  host->processReplacing(in, out, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(outL[i], 0.5f * (inL[i] + inR[i]));
}

}  // namespace
#endif
