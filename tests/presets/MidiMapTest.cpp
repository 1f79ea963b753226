/*
 * Checks the two tables that tie the 18 sound parameters to MIDI controllers, through the ways
 * they can change: direct calls, host parameters, learning, forgetting and stored settings. A test
 * builds a TestEffect on a temporary settings folder, feeds it controller changes through
 * EventList and processEvents, and reads values and assignments back. The shared rule is
 * tablesAreInverse: a parameter and its controller must name each other. The folder must be in
 * place before the effect, because construction loads the map or stores the defaults. A replaced
 * operator new counts allocations while a per-thread switch is on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../platform/TempConfig.h"
#include "CPresetSystemEffect.h"
#include "ControllerNames.h"
#include "MessageBox.h"
#include "RecordingHost.h"
#include "SettingsStore.h"

// Counts allocations on the thread that asks, to prove processEvents makes none.
// The replacement pair is malloc/free underneath, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Thread-local, so that allocations made by other threads meanwhile do not enter the count and the
// counter needs no lock.
thread_local bool countAllocations = false;
thread_local int allocations = 0;
}  // namespace

// malloc may return null for a size of 0, which would look like a failure here, so such a request
// asks for one byte. The default array and nothrow forms forward to this one and are counted too.
void* operator new(std::size_t size) {
  if (countAllocations) ++allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// Must be replaced together with operator new, since the memory comes from malloc and has to go
// back through free. The sized form below does the same and ignores the size.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// Every effect built in this test program stores its controller map in a
// throw-away folder, never in the user's settings.
const TempConfig processConfig;

// The smallest effect that can be built: audio does nothing, while parameter changes take the path
// through the base class. processEvents reaches the override of setParameter, so changes made by
// MIDI are counted as well as direct calls.
struct TestEffect : CPresetSystemEffect {
  explicit TestEffect(audioMasterCallback host = RecordingHost::callback) : CPresetSystemEffect(host) {}
  void processReplacing(float**, float**, VstInt32) override {}
  // The effect class's part of a parameter change, as the plug-in does it.
  void setParameter(VstInt32 index, float value) override {
    // Counted before the check below, so a call that arrives while a program loads still counts
    // although it stores nothing.
    ++parameterChanges;
    if (!loadingProgram.load()) CPresetSystemEffect::setParameter(index, value);
  }
  float value(int parameter) { return getProgramAt(getCurrentProgram())->getValue(parameter); }
  std::atomic<int> parameterChanges{0};

  // The two tables are exact inverses.
  ::testing::AssertionResult tablesAreInverse() {
    // Both directions are needed. If parameter 5 moved from controller 108 to 20 but 108 still
    // named 5, this loop would pass, and the second one would find that 5 no longer names 108.
    for (int p = 0; p < kNumSoundParams; ++p) {
      const int c = parameterToController[p].load();
      if (c != kNotAssigned && (c < 0 || c >= kNumControllers || controllerToParameter[c].load() != p))
        return ::testing::AssertionFailure() << "parameter " << p << " names controller " << c;
    }
    for (int c = 0; c < kNumControllers; ++c) {
      const int p = controllerToParameter[c].load();
      if (p != kNotAssigned && (p < 0 || p >= kNumSoundParams || parameterToController[p].load() != c))
        return ::testing::AssertionFailure() << "controller " << c << " names parameter " << p;
    }
    return ::testing::AssertionSuccess();
  }
};

// Counts the button resets that reach the editor directly, so that a test can tell them from
// resets that are left pending in a flag.
struct FakeEditorLink : PresetEditorLink {
  void showProgramName(int, const char*) override {}
  void resetLearnButton() override { ++learnResets; }
  void resetForgetButton() override { ++forgetResets; }
  void loadDefaultBank() override {}
  int learnResets = 0, forgetResets = 0;
};

// The host's pointer array runs past the two entries the record declares.
VstEvent** eventSlots(VstEvents* events) {
  return reinterpret_cast<VstEvent**>(reinterpret_cast<unsigned char*>(events) + offsetof(VstEvents, events));
}

// Builds VstEvents holding the given events.
struct EventList {
  // The list built by events() points into this vector. Editing an entry afterwards shows through
  // those pointers, but adding or clearing entries can leave them stale, so events() must be
  // called again.
  std::vector<VstMidiEvent> midi;
    // Room for the record and 64 more pointers. Nothing checks this limit, so a test must keep its
    // list within it; the longest one here has 32 events.
    alignas(VstEvents) unsigned char storage[sizeof(VstEvents) + 64 * sizeof(VstEvent*)]{};

  // Stores the three bytes as given, without limiting them, so that tests can send data bytes
  // above 127. Returning the list itself lets calls be chained.
  EventList& add(int status, int data1, int data2) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    midi.push_back(event);
    return *this;
  }
  // The channel goes into the low four bits of the status byte: channel 15 gives 0xB0 | 15 = 0xBF.
  EventList& cc(int controller, int value, int channel = 0) { return add(0xB0 | channel, controller, value); }
  VstEvents* events() {
    auto* list = reinterpret_cast<VstEvents*>(storage);
    list->numEvents = static_cast<VstInt32>(midi.size());
    for (std::size_t i = 0; i < midi.size(); ++i) eventSlots(list)[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    return list;
  }
};

// Parameters 0 to 3 get controllers 102 to 105 and parameters 4 to 17 get 107 to 120. Controller
// 106 is left out, which several tests use as one that moves nothing.
int defaultController(int parameter) { return parameter < 4 ? parameter + 102 : parameter + 103; }

class MidiMapTest : public ::testing::Test {
 protected:
  TempConfig config;  // a fresh settings folder for each test
  RecordingHost host;
};

// Global because the hook is a plain function and can carry no state of its own. The test that
// installs it clears the list first.
std::vector<std::string> shownMessages;
void recordMessage(const char* text, const char* caption, MessageIcon) {
  shownMessages.push_back(std::string(caption) + " " + text);
}

TEST_F(MidiMapTest, FreshSettingsAreCreatedWithTheDefaults) {
  ASSERT_FALSE(std::filesystem::exists(config.iniPath()));
  TestEffect effect;
  std::string expected = "[Quelta/MIDI]\n";
  for (int p = 0; p < kNumSoundParams; ++p) {
    char line[32];
    std::snprintf(line, sizeof line, "param%03d=%d\n", p, defaultController(p));
    expected += line;
    EXPECT_EQ(effect.getControllerOfParameter(p), defaultController(p));
    EXPECT_EQ(effect.getParameterOfController(defaultController(p)), p);
  }
  EXPECT_EQ(config.read(), expected);
  EXPECT_TRUE(effect.tablesAreInverse());

  EventList list;
  // Controller 102 takes parameter 0 to 127 / 127 = 1, 120 takes parameter 17 to 0, and 106 has no
  // parameter, which leaves two changes.
  list.cc(102, 127).cc(120, 0).cc(106, 127);
  EXPECT_EQ(effect.processEvents(list.events()), 1);
  EXPECT_EQ(effect.value(0), 1.0f);
  EXPECT_EQ(effect.value(17), 0.0f);
  EXPECT_EQ(effect.parameterChanges, 2) << "controller 106 moves nothing";
}

TEST_F(MidiMapTest, ControlChangesOnAnyChannelSetTheirParameter) {
  TestEffect effect;
  effect.assignController(2, 7);
  struct Case {
    int status, data1, data2;
    float expected;  // value of parameter 2 afterwards
  };
  // The rows run in order on one effect. The row with 200 leaves the parameter at 1, and each
  // ignored event after it carries the value 0, so it would show at once if it were applied.
  const Case cases[] = {
      {0xB0, 7, 127, 1.0f},  {0xB0, 7, 0, 0.0f},    {0xBF, 7, 64, 64.0f / 127.0f}, {0xB5, 7, 127, 1.0f},
      {0xB0, 7, 200, 1.0f},  // a data byte above 127 is limited
      {0x90, 7, 0, 1.0f},    {0xE0, 7, 0, 1.0f},    {0xF0, 7, 0, 1.0f}, {0xFF, 7, 0, 1.0f}, {0x80, 7, 0, 1.0f},
      {0xB0, 7 | 0x80, 0, 1.0f},  // controller byte above 127: skipped
      {0xB0, 8, 0, 1.0f},
  };
  for (const Case& c : cases) {
    EventList list;
    list.add(c.status, c.data1, c.data2);
    EXPECT_EQ(effect.processEvents(list.events()), 1);
    EXPECT_FLOAT_EQ(effect.value(2), c.expected) << std::hex << c.status << " " << c.data1 << " " << c.data2;
  }
}

TEST_F(MidiMapTest, MalformedEventListsAreSkipped) {
  TestEffect effect;
  EXPECT_EQ(effect.processEvents(nullptr), 1);
  EventList list;
  list.cc(102, 127).cc(103, 127).cc(104, 127).cc(105, 127);
  VstEvents* events = list.events();
  // The pointers made by events() lead to these entries, so the edits reach the effect without
  // building the list again. Entry 1 has the wrong type, entry 2 is too short and entry 3 is null,
  // which leaves entry 0 as the one change.
  list.midi[1].type = kVstSysExType;
  list.midi[2].byteSize = 8;
  eventSlots(events)[3] = nullptr;
  effect.processEvents(events);
  EXPECT_EQ(effect.parameterChanges, 1);
  EXPECT_EQ(effect.value(0), 1.0f);
  events->numEvents = -5;
  EXPECT_EQ(effect.processEvents(events), 1);
  EXPECT_EQ(effect.parameterChanges, 1);
  // Hosts differ on byteSize: the event's size and the size less its header both work.
  list.midi[0].byteSize = sizeof(VstMidiEvent) - 8;
  // The parameter stands at 1 from the first call, so the value 0 proves that the event with the
  // shorter byteSize was applied.
  list.midi[0].midiData[2] = 0;
  events->numEvents = 1;
  effect.processEvents(events);
  EXPECT_EQ(effect.value(0), 0.0f);
}

// Follows one learn from start to end: starting clears the target, touching a parameter sets it,
// and the next controller change makes the assignment, applies its value and ends learning.
// Controller 20 passes from parameter 9 to 5, and 5 gives up its default 108.
TEST_F(MidiMapTest, LearningTakesTheControllerForTheLastTouchedParameter) {
  TestEffect effect;
  FakeEditorLink editor;
  effect.setPresetEditor(&editor);
  effect.assignController(9, 20);
  effect.startMidiLearn();
  EXPECT_EQ(effect.getLearnTarget(), -1);
  effect.setParameter(5, 0.25f);
  EXPECT_EQ(effect.getLearnTarget(), 5);

  EventList list;
  list.cc(20, 127, 3);
  effect.processEvents(list.events());
  EXPECT_EQ(effect.getControllerOfParameter(5), 20);
  EXPECT_EQ(effect.getControllerOfParameter(9), kNotAssigned) << "the controller leaves its old parameter";
  EXPECT_EQ(effect.getParameterOfController(defaultController(5)), kNotAssigned)
      << "parameter 5's old controller no longer moves it";
  EXPECT_EQ(effect.value(5), 1.0f) << "applied at once to its new parameter";
  EXPECT_FALSE(effect.isLearnActive());
  EXPECT_EQ(effect.getLearnTarget(), -1);
  EXPECT_TRUE(effect.learnButtonResetPending.load()) << "the editor hears of it in its idle pass";
  EXPECT_EQ(editor.learnResets, 0) << "never called from the audio thread";
  EXPECT_TRUE(effect.tablesAreInverse());

  const float before = effect.value(5);
  list.midi.clear();
  // Controller 108 drove parameter 5 before. Its value 0 would pull the parameter down from 1 if
  // the old entry were still there.
  list.cc(defaultController(5), 0);
  effect.processEvents(list.events());
  EXPECT_EQ(effect.value(5), before);

  effect.startMidiLearn();
  // Stopping by hand calls the editor directly, unlike a learn completed in processEvents, which
  // just sets the flag.
  effect.stopMidiLearn();
  EXPECT_EQ(editor.learnResets, 1);
  // The editor is declared after the effect and so is destroyed first; the effect must let go of
  // the pointer before that.
  effect.setPresetEditor(nullptr);
}

TEST_F(MidiMapTest, LearningNeedsATargetAndAControllerBelow120) {
  TestEffect effect;
  effect.startMidiLearn();
  EventList untouched;
  untouched.cc(30, 64);
  effect.processEvents(untouched.events());
  EXPECT_TRUE(effect.isLearnActive()) << "no parameter touched yet";
  EXPECT_EQ(effect.getParameterOfController(30), kNotAssigned);

  effect.setParameter(4, 0.5f);
  // Controller 120 drives parameter 17 by default but cannot be learned. Learning stays on after
  // each of the three, and parameter 4 keeps its controller 107.
  for (int controller : {120, 121, 127}) {
    EventList list;
    list.cc(controller, 64);
    effect.processEvents(list.events());
    EXPECT_TRUE(effect.isLearnActive()) << controller;
    EXPECT_EQ(effect.getControllerOfParameter(4), defaultController(4)) << controller;
  }
  // A controller that already drives a parameter moves it, which makes that parameter the target.
  EventList moving;
  // The first event moves parameter 17 and makes it the target. The second is then learned for it,
  // taking 119 from parameter 16, and its value 0 brings parameter 17 down from 1.
  moving.cc(120, 127).cc(119, 0);
  effect.processEvents(moving.events());
  EXPECT_EQ(effect.getControllerOfParameter(17), 119);
  EXPECT_EQ(effect.value(17), 0.0f);
  EXPECT_TRUE(effect.tablesAreInverse());
}

TEST_F(MidiMapTest, ForgettingClearsTheNextTouchedParameter) {
  TestEffect effect;
  FakeEditorLink editor;
  effect.setPresetEditor(&editor);
  effect.startMidiForget();
  // One call does both jobs: it stores the value as usual, then clears the assignment of that
  // parameter and ends the forget mode.
  effect.setParameter(6, 0.75f);
  EXPECT_EQ(effect.value(6), 0.75f);
  EXPECT_EQ(effect.getControllerOfParameter(6), kNotAssigned);
  EXPECT_EQ(effect.getParameterOfController(defaultController(6)), kNotAssigned);
  EXPECT_FALSE(effect.isForgetActive());
  // The change may have come from the audio thread: the editor is told through a flag.
  EXPECT_EQ(editor.forgetResets, 0);
  EXPECT_TRUE(effect.forgetButtonResetPending.load());
  effect.setParameter(7, 0.75f);
  EXPECT_EQ(effect.getControllerOfParameter(7), defaultController(7)) << "only the first change forgets";
  EXPECT_TRUE(effect.tablesAreInverse());
  effect.setPresetEditor(nullptr);
}

TEST_F(MidiMapTest, HostParametersCarryTheAssignments) {
  TestEffect effect;
  struct Case {
    float value;
    int controller;
  };
  // The range is cut into 129 steps, 0 to 127 for the controllers and 128 for none. 0.5 * 129 =
  // 64.5 gives controller 64, 128 / 129 falls on the last step, and values outside 0 to 1 are
  // limited to the nearest end.
  const Case cases[] = {
      {0.5f, 64},     {0.0f, 0},      {(127.5f / 129.0f), 127}, {1.0f, kNotAssigned},
      {-3.0f, 0},     {7.0f, kNotAssigned}, {128.0f / 129.0f, kNotAssigned}, {INFINITY, kNotAssigned},
      {(64.5f / 129.0f), 64},
  };
  for (const Case& c : cases) {
    // Host parameters 18 to 35 hold the assignments of sound parameters 0 to 17, so 20 belongs to
    // sound parameter 2. Reading it gives the middle of the step, 64.5 / 129 = 0.5 for controller
    // 64, which leads back to the same controller when set again.
    effect.setParameter(18 + 2, c.value);
    EXPECT_EQ(effect.getControllerOfParameter(2), c.controller) << c.value;
    EXPECT_EQ(effect.getParameter(20), c.controller == kNotAssigned ? 1.0f : (c.controller + 0.5f) / 129.0f);
    EXPECT_TRUE(effect.tablesAreInverse()) << c.value;
  }
  effect.setParameter(20, NAN);
  EXPECT_EQ(effect.getControllerOfParameter(2), 64) << "NaN changes nothing";

  // Taking controller 103 away from parameter 1; parameter 2's old controller 64 stops moving it.
  effect.setParameter(20, (103.5f / 129.0f));
  EXPECT_EQ(effect.getControllerOfParameter(2), 103);
  EXPECT_EQ(effect.getControllerOfParameter(1), kNotAssigned);
  EXPECT_FLOAT_EQ(effect.getParameter(19), 1.0f);
  EventList list;
  list.cc(64, 0).cc(103, 0);
  effect.processEvents(list.events());
  // The nine cases, the NaN and the move to controller 103 are direct calls. The two events add
  // one more, since 64 no longer has a parameter: 9 + 2 + 1 = 12.
  EXPECT_EQ(effect.parameterChanges, static_cast<int>(std::size(cases)) + 2 + 1);
  EXPECT_EQ(effect.value(2), 0.0f);
}

// Mixes the ways to change the tables in a long random walk and checks the rule after each step,
// so that a fault depending on the order of changes is caught at the step that causes it. The
// fixed seed makes a failing step repeatable.
TEST_F(MidiMapTest, EveryWriteKeepsTheTablesInverse) {
  TestEffect effect;
  std::mt19937 random(1234);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 5000; ++step) {
    const int parameter = pick(kNumSoundParams);
    const int controller = pick(140) - 4;  // some out of range
    switch (pick(6)) {
      case 0: effect.assignController(parameter, controller); break;
      // Gives -0.2 to 1.199, so both ends of the host range are overshot as well.
      case 1: effect.setParameter(18 + parameter, static_cast<float>(pick(1400)) / 1000.0f - 0.2f); break;
      case 2: effect.clearParameterAssignment(parameter); break;
      case 3: effect.clearControllerAssignment(controller); break;
      case 4: {
        effect.startMidiLearn();
        effect.setParameter(parameter, 0.5f);
        EventList list;
        // The mask turns numbers out of range into valid ones, -4 into 124 for example. With 120
        // to 127 nothing is learned, and learning stays on into the following steps.
        list.cc(controller & 0x7F, 10);
        effect.processEvents(list.events());
        break;
      }
      // Parameters run from -6 to 23, and the controllers are the number for not assigned and its
      // two neighbours.
      case 5: effect.assignController(pick(30) - 6, kNotAssigned + pick(3) - 1); break;
    }
    ASSERT_TRUE(effect.tablesAreInverse()) << "step " << step;
  }
  // Every controller shown for a parameter moves exactly that parameter.
  for (int p = 0; p < kNumSoundParams; ++p) {
    const int c = effect.getControllerOfParameter(p);
    if (c != kNotAssigned) {
      EXPECT_EQ(effect.getParameterOfController(c), p);
    }
  }
}

TEST_F(MidiMapTest, OutOfRangeNumbersCountAsNotAssigned) {
  TestEffect effect;
  for (int controller : {-1, 128, 998, 1000, 0x7FFFFFFF}) {
    effect.assignController(3, controller);
    EXPECT_EQ(effect.getControllerOfParameter(3), kNotAssigned) << controller;
  }
  // A parameter number outside 0 to 17 must not leave half an entry: controller 5 still names no
  // parameter afterwards.
  effect.assignController(18, 5);
  effect.assignController(-1, 5);
  EXPECT_EQ(effect.getParameterOfController(5), kNotAssigned);
  EXPECT_EQ(effect.getControllerOfParameter(18), kNotAssigned);
  EXPECT_EQ(effect.getParameterOfController(128), kNotAssigned);
  effect.clearControllerAssignment(-3);
  effect.clearParameterAssignment(40);
  EXPECT_TRUE(effect.tablesAreInverse());
}

TEST_F(MidiMapTest, StoredMapIsLoadedAndBadValuesAreNotAssigned) {
  config.write(
      "[Quelta/MIDI]\nparam000=105\nparam003=102\nparam004=7\nparam005=7\nparam006=128\nparam007=-1\n"
      "param008=abc\nparam009=999\nparam010=\xff\nparam011=0\n");  // 1, 2, 12..17 missing
  TestEffect effect;
  // Parameters 4 and 5 both claim controller 7 and the later line wins, so 4 ends up without one.
  // The 0 of parameter 11 is a real controller, while text such as abc must not be read as 0.
  const int expected[kNumSoundParams] = {105, kNotAssigned, kNotAssigned, 102, kNotAssigned, 7, kNotAssigned, kNotAssigned,
                                         kNotAssigned, kNotAssigned, kNotAssigned, 0, kNotAssigned, kNotAssigned,
                                         kNotAssigned, kNotAssigned, kNotAssigned, kNotAssigned};
  for (int p = 0; p < kNumSoundParams; ++p) EXPECT_EQ(effect.getControllerOfParameter(p), expected[p]) << p;
  EXPECT_TRUE(effect.tablesAreInverse());
  EXPECT_EQ(effect.getParameterOfController(106), kNotAssigned);
  EXPECT_EQ(effect.getParameterOfController(103), kNotAssigned) << "the default of a missing value is gone";
}

TEST_F(MidiMapTest, GarbledSettingsWithoutTheSectionAreReplacedByTheDefaults) {
  std::string garbage;
  // Since 131 is odd, each run of 256 bytes holds every byte value once, line ends, brackets and
  // zero bytes included.
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 131) & 0xFF);
  config.write(garbage);
  TestEffect effect;
  for (int p = 0; p < kNumSoundParams; ++p) EXPECT_EQ(effect.getControllerOfParameter(p), defaultController(p));
  // Reads the file again through its own key, to show that the defaults were also stored and not
  // just used in memory.
  SettingsKey key("Vantry-audio/Quelta/MIDI");
  ASSERT_TRUE(key.openForQuery());
  EXPECT_EQ(key.getInt("param017"), 120);
}

TEST_F(MidiMapTest, StoringWritesTheMapInForce) {
  TestEffect effect;
  effect.assignController(0, 1);
  effect.clearParameterAssignment(17);
  effect.saveMidiMapToRegistry();
  SettingsKey key("Vantry-audio/Quelta/MIDI");
  ASSERT_TRUE(key.openForQuery());
  EXPECT_EQ(key.getInt("param000"), 1);
  EXPECT_EQ(key.getInt("param017"), kNotAssigned);
  // A second instance built after the store sees the changed map, including the entry for not
  // assigned, which does not fall back to the default 120.
  TestEffect next;
  EXPECT_EQ(next.getControllerOfParameter(0), 1);
  EXPECT_EQ(next.getControllerOfParameter(17), kNotAssigned);
}

TEST_F(MidiMapTest, FailedStoreShowsTheMessageAndKeepsTheTables) {
  // A plain file where the settings folder belongs makes every write fail.
  setenv("XDG_CONFIG_HOME", (config.root + "/blocked/config").c_str(), 1);
  std::ofstream(config.root + "/blocked") << "x";
  shownMessages.clear();
  // Installed before the effect is built, because its constructor already tries to store the
  // defaults.
  setMessageBoxHook(recordMessage);
  TestEffect effect;
  effect.assignController(3, 9);
  effect.saveMidiMapToRegistry();
  setMessageBoxHook(nullptr);
  // One message comes from the constructor and one from the explicit store; the assignment between
  // them shows none.
  EXPECT_THAT(shownMessages, ::testing::ElementsAre("Error... Could not create registry key for storing MIDI settings!",
                                                    "Error... Could not create registry key for storing MIDI settings!"));
  EXPECT_EQ(effect.getControllerOfParameter(0), 102);
  EXPECT_EQ(effect.getControllerOfParameter(3), 9);
}

TEST_F(MidiMapTest, CanDoAndResume) {
  struct Case {
    const char* text;
    VstIntPtr hostAnswer;
    VstInt32 expected;
  };
  // The answer depends on both sides: the text must match exactly, and the host must answer
  // something other than 0. Both 1 and -1 therefore give 1.
  const Case cases[] = {{"receiveVstMidiEvent", 1, 1}, {"receiveVstMidiEvent", -1, 1}, {"receiveVstMidiEvent", 0, 0},
                        {"sendVstMidiEvent", 1, 0},   {"receiveVstMidiEventX", 1, 0}, {"", 1, 0}};
  TestEffect effect;
  for (const Case& c : cases) {
    host.canDoAnswer = c.hostAnswer;
    EXPECT_EQ(effect.canDo(const_cast<char*>(c.text)), c.expected) << c.text << " " << c.hostAnswer;
  }
  EXPECT_EQ(effect.canDo(nullptr), 0);
  host.calls.clear();
  effect.resume();
  EXPECT_THAT(host.callsOf({audioMasterWantMidi}), ::testing::ElementsAre(HostCall{audioMasterWantMidi, 0, 1, 0.0f}));
}

TEST_F(MidiMapTest, ProcessingEventsAllocatesNothing) {
  TestEffect effect;
  EventList list;
  // Even entries send controller 20 and odd ones 103 or 105. The very first event is the one that
  // is learned, so the counted stretch covers learning as well as plain changes.
  for (int i = 0; i < 32; ++i) list.cc(i % 2 ? 102 + i % 4 : 20, i * 4, i % 16);
  VstEvents* events = list.events();
  effect.startMidiLearn();
  effect.setParameter(8, 0.1f);
  // The recording host keeps a list of calls; the reserve stops that list from growing, and so
  // from being counted, during processEvents.
  host.calls.reserve(1000);
  allocations = 0;
  countAllocations = true;
  effect.processEvents(events);
  // Switched off before the checks, which may allocate themselves.
  countAllocations = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(effect.getControllerOfParameter(8), 20);
}

TEST_F(MidiMapTest, LearningRacesWithHostAssignmentsWithoutBreakingTheTables) {
  TestEffect effect;
  std::atomic<bool> done{false};
  std::thread automation([&] {
    for (int i = 0; !done.load(); ++i) effect.setParameter(18 + i % kNumSoundParams, static_cast<float>(i % 130) / 129.0f);
  });
  EventList list;
  for (int c = 0; c < 20; ++c) list.cc(c * 5, 64);
  for (int round = 0; round < 2000; ++round) {
    effect.startMidiLearn();
    // Sets the target directly instead of touching a parameter. The automation thread rewrites
    // assignments at the same time, so both threads compete for the same two tables.
    effect.setLearnTarget(round % kNumSoundParams);
    effect.processEvents(list.events());
  }
  done = true;
  automation.join();
  // Checked after the join, since the two tables can be compared only when no write is under way.
  EXPECT_TRUE(effect.tablesAreInverse());
}

TEST(ControllerNames, TableAndDisplayConversion) {
  struct Case {
    int index;
    const char* name;
  };
  const Case cases[] = {{0, "bank sel MSB"}, {3, "control 3"},       {7, "main volume"},  {9, "control 9"},
                        {33, "modul. LSB"},  {63, "control 63"},     {74, "brightness"},  {101, "RPN MSB"},
                        {102, "control 102"}, {119, "control 119"}, {120, "all snd off"}, {127, "poly mode on"},
                        {128, "not assigned"}, {129, ""},           {130, ""},           {-1, ""}};
  for (const Case& c : cases) {
    EXPECT_STREQ(getControllerName(c.index), c.name) << c.index;
    if (c.index >= 0 && c.index < kNumControllerNames) {
      EXPECT_STREQ(controllerNameForValue(controllerDisplayValue(c.index)), c.name) << c.index;
    }
  }
  EXPECT_STREQ(controllerNameForValue(-0.5f), "bank sel MSB");
  EXPECT_STREQ(controllerNameForValue(1.0f), "");
  EXPECT_STREQ(controllerNameForValue(5.0f), "");
  EXPECT_STREQ(controllerNameForValue(NAN), "");
  // 128 / 130 must show entry 128. Cut into the 129 steps of the host parameters, the same value
  // would fall on 127, so the two scales must not be mixed.
  EXPECT_STREQ(controllerNameForValue(128.0f / 130.0f), "not assigned");
  int named = 0;
  // Counts the controllers with a name of their own. The blank is part of the comparison, so just
  // the numbered names such as control 3 are left out.
  for (int i = 0; i < kNumControllers; ++i) named += std::strncmp(getControllerName(i), "control ", 8) != 0;
  EXPECT_EQ(named, 59);
}

}  // namespace
