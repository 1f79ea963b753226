// The controller map of the built module, driven as a host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../platform/TempConfig.h"

#ifdef QUELTA_MODULE_PATH
#include "quelta/PluginHost.h"

namespace {

using quelta::PluginHost;

// Each test loads the built module through load(), which also resumes it. The settings folder
// belongs to the fixture, so it is there before the module loads and outlives the host held by the
// test body. A failed load returns null, which is why the tests assert on the pointer before using
// it.
class MidiModuleTest : public ::testing::Test {
 protected:
  std::unique_ptr<PluginHost> load(quelta::HostOptions options = {}) {
    std::string error;
    auto host = PluginHost::load(QUELTA_MODULE_PATH, error, std::move(options));
    EXPECT_TRUE(host) << error;
    if (host) host->resume();
    return host;
  }
  // The middle of the controller's step out of 129, as the host reads it: 64 gives 64.5 / 129 =
  // 0.5.
  static float assignment(int controller) { return (static_cast<float>(controller) + 0.5f) / 129.0f; }

  TempConfig config;
};

TEST_F(MidiModuleTest, FreshInstanceStoresAndUsesTheDefaults) {
  auto host = load();
  ASSERT_TRUE(host);
  const std::string stored = config.read();
  for (int p = 0; p < 18; ++p) {
    const int controller = p < 4 ? p + 102 : p + 103;
    char line[32];
    std::snprintf(line, sizeof line, "param%03d=%d\n", p, controller);
    EXPECT_NE(stored.find(line), std::string::npos) << line;
    EXPECT_FLOAT_EQ(host->getParameter(18 + p), assignment(controller)) << p;
  }
  EXPECT_FALSE(host->callsOf({audioMasterWantMidi}).empty()) << "resume asks for MIDI";
}

TEST_F(MidiModuleTest, ControlChangesMoveTheirParameters) {
  auto host = load();
  ASSERT_TRUE(host);
  struct Case {
    int channel, controller, value, parameter;
    float expected;
  };
  // Up to controller 105 the parameter is the controller less 102, from 107 on it is less 103: 108
  // moves parameter 5 and 116 moves 13. Pairs with 127 and 0 show that the event, and not an
  // earlier value, set the result.
  const Case cases[] = {
      {0, 104, 0, 2, 0.0f},         {15, 104, 127, 2, 1.0f}, {3, 108, 127, 5, 1.0f},  {3, 108, 0, 5, 0.0f},
      {0, 116, 127, 13, 1.0f},      {0, 116, 0, 13, 0.0f},   {9, 113, 127, 10, 1.0f}, {0, 102, 64, 0, 64.0f / 127.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host->sendControlChange(c.channel, c.controller, c.value), 1);
    EXPECT_FLOAT_EQ(host->getParameter(c.parameter), c.expected) << c.controller << " " << c.value;
  }
  // Parameter 2 stands at 1 from the cases above. The messages below carry 104, its controller
  // number, and the value 0, so one mistaken for a controller change would pull it to 0.
  const float mix = host->getParameter(2);
  host->sendControlChange(0, 106, 0);
  quelta::MidiEventList others;
  others.add(0x92, 104, 0);
  others.add(0xE0, 104, 0);
  others.add(0xF0, 104, 0);
  EXPECT_EQ(host->processEvents(others), 1);
  EXPECT_EQ(host->getParameter(2), mix) << "controller 106, notes, pitch bend and system messages move nothing";
}

TEST_F(MidiModuleTest, HostAssignmentsAreExactInverses) {
  auto host = load();
  ASSERT_TRUE(host);
  host->setParameter(20, 0.5f);  // sound parameter 2 to controller 64
  EXPECT_FLOAT_EQ(host->getParameter(20), assignment(64));
  host->sendControlChange(0, 64, 127);
  EXPECT_EQ(host->getParameter(2), 1.0f);
  // 104 was the default of parameter 2. With the entry gone, the value 0 leaves the 1 set through
  // controller 64.
  host->sendControlChange(0, 104, 0);
  EXPECT_EQ(host->getParameter(2), 1.0f) << "the replaced controller no longer moves the parameter";
  host->setParameter(18, 0.5f);  // controller 64 to sound parameter 0: parameter 2 loses it
  EXPECT_EQ(host->getParameter(20), 1.0f);
  // 1.0 falls on the last step, not assigned, and reads back unchanged.
  host->setParameter(19, 1.0f);
  EXPECT_EQ(host->getParameter(19), 1.0f);
  host->sendControlChange(0, 103, 0);
  EXPECT_NE(host->getParameter(1), 0.0f) << "not assigned";
  const float before = host->getParameter(18);
  host->setParameter(18, NAN);
  EXPECT_EQ(host->getParameter(18), before);
}

TEST_F(MidiModuleTest, StoredMapIsUsedByNewInstances) {
  // Covers a usable number, text, a number above 127 and, for the remaining parameters, no line at
  // all. Just the first gives an assignment; the others read as 1.0.
  config.write("[Quelta/MIDI]\nparam000=7\nparam001=garbage\nparam002=300\n");
  auto host = load();
  ASSERT_TRUE(host);
  EXPECT_FLOAT_EQ(host->getParameter(18), assignment(7));
  EXPECT_EQ(host->getParameter(19), 1.0f);
  EXPECT_EQ(host->getParameter(20), 1.0f);
  EXPECT_FLOAT_EQ(host->getParameter(21), 1.0f) << "a missing value is not assigned";
  host->sendControlChange(1, 7, 0);
  EXPECT_EQ(host->getParameter(0), 0.0f);
  EXPECT_EQ(config.read(), "[Quelta/MIDI]\nparam000=7\nparam001=garbage\nparam002=300\n")
      << "loading never rewrites the stored map";
}

TEST_F(MidiModuleTest, CanDoFollowsTheHost) {
  quelta::HostOptions sending;
  // The effect says it receives MIDI when its host says it sends MIDI. The second load below uses
  // a host without that ability and gets 0.
  sending.canDo.insert("sendVstMidiEvent");
  auto host = load(sending);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->canDo("receiveVstMidiEvent"), 1);
  EXPECT_EQ(host->canDo("sendVstMidiEvent"), 0);
  // Unloads the first instance before the next is loaded, so the second answer comes from a fresh
  // one.
  host.reset();
  host = load();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->canDo("receiveVstMidiEvent"), 0);
}

TEST_F(MidiModuleTest, MalformedEventListsAreSafe) {
  auto host = load();
  ASSERT_TRUE(host);
  // A null list sent through the dispatcher gives 0, while a list with a negative count or
  // unusable entries is accepted with 1 and skipped.
  EXPECT_EQ(host->dispatcher(effProcessEvents, 0, 0, nullptr), 0);
  VstEvents empty{};
  empty.numEvents = -1;
  EXPECT_EQ(host->processEvents(&empty), 1);
  VstEvent sysex{};
  sysex.type = kVstSysExType;
  sysex.byteSize = sizeof sysex;
  VstEvents list{};
  list.numEvents = 2;
  list.events[0] = nullptr;
  list.events[1] = &sysex;
  EXPECT_EQ(host->processEvents(&list), 1);
}

}  // namespace

#else
// Keeps a visible, skipped test in builds where no module path is defined, instead of having the
// tests disappear without a word.
TEST(MidiModuleTest, NeedsTheBuiltModule) { GTEST_SKIP() << "built without the module"; }
#endif
