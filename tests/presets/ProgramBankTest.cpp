/*
 * Tests the preset layer beneath the file commands: a single CProgram, the step functions, and the
 * bank of programs held by the effect. The program tests cover name length, value limits and a
 * rename racing with a read. The bank tests use an effect without sound and a recording host to
 * show that the host sees one program while the effect switches among its own seventeen, and that
 * edits and renames go to the current one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "CPresetSystemEffect.h"
#include "RecordingHost.h"

namespace {

TEST(CProgram, StartsAsInit) {
  CProgram program;
  char name[CProgram::kNameBytes];
  program.getName(name);
  EXPECT_STREQ(name, "init");
  EXPECT_EQ(program.getValue(3), 0.62496096f);
  EXPECT_EQ(program.getValue(14), 1.0f);
}

TEST(CProgram, NamesAreCutAt24Characters) {
  CProgram program;
  program.setName("abcdefghijklmnopqrstuvwxyz0123");
  char name[64];
  // Fills the buffer with a marker, so a write beyond the name can be detected.
  std::memset(name, 'x', sizeof name);
  program.getName(name);
  EXPECT_STREQ(name, "abcdefghijklmnopqrstuvwx");
  // The name takes bytes 0 to 23 and its zero byte 24, so 25 is the first that must be untouched.
  EXPECT_EQ(name[25], 'x') << "getName writes the name and its zero, nothing more";
  // Null empties the name here, whereas renameCurrentProgram in the last test ignores it.
  program.setName(nullptr);
  program.getName(name);
  EXPECT_STREQ(name, "");
}

// A rename on one thread while the host asks for the name on another: every
// answer is one whole name (the ThreadSanitizer build also proves the two
// never race on memory).
TEST(CProgram, NameReadWhileRenamedIsOneWholeName) {
  CProgram program;
  const char* const names[] = {"a long name of 24 chars!", "short", ""};
  // Set before the thread starts; otherwise an early read could return "init" and be counted as
  // torn.
  program.setName(names[0]);
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    // Cycles through a full-length, a short and an empty name, so a mixture of two would match
    // none of them.
    for (int k = 0; k < 20000; ++k) program.setName(names[k % 3]);
    done.store(true);
  });
  int reads = 0, torn = 0;
  // Runs until the renamer has finished and at least 1000 reads were made, so a renamer that
  // finishes early still leaves a minimum of checks.
  while (!done.load() || reads < 1000) {
    char text[CProgram::kNameBytes];
    program.getName(text);
    // Reads by both routes, the caller's buffer and name(). The text is copied into a string
    // within the same statement, before a temporary could go away.
    const std::string read = text, viaName = program.name().c_str();
    for (const std::string& got : {read, viaName})
      if (got != names[0] && got != names[1] && got != names[2]) ++torn;
    ++reads;
  }
  renamer.join();
  EXPECT_EQ(torn, 0);
}

TEST(CProgram, ValuesAreLimitedAndIndicesChecked) {
  CProgram program;
  struct Case {
    float in, stored;
  };
  // The order counts: 0.25 comes last because the NaN check below expects it to be still stored.
  for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{INFINITY, 1.0f}, Case{0.25f, 0.25f}}) {
    program.setValue(3, c.in);
    EXPECT_EQ(program.getValue(3), c.stored) << c.in;
  }
  program.setValue(3, NAN);
  EXPECT_EQ(program.getValue(3), 0.25f) << "NaN is not stored";
  program.setValue(18, 0.5f);
  program.setValue(-1, 0.5f);
  // Valid indices run from 0 to 17. Stored values are limited to 0 to 1, so -1 cannot be mistaken
  // for one of them.
  EXPECT_EQ(program.getValue(18), -1.0f);
  EXPECT_EQ(program.getValue(-1), -1.0f);
}

// The preset layer alone, with a silent audio path.
class BareEffect : public CPresetSystemEffect {
 public:
  using CPresetSystemEffect::CPresetSystemEffect;
  void processReplacing(float**, float**, VstInt32) override {}
};

TEST(StepFunctions, EdgesOfTheSteps) {
  // The results fit value times steps, rounded down and held within the range: 0.4999 * 2 gives 0,
  // 0.99 * 5 = 4.95 gives 4, and 1.0 * 13 is held at 12. NaN and negative input give step 0.
  EXPECT_EQ(stepIndex(0.0f, 2), 0);
  EXPECT_EQ(stepIndex(0.4999f, 2), 0);
  EXPECT_EQ(stepIndex(0.5f, 2), 1);
  EXPECT_EQ(stepIndex(1.0f, 13), 12);
  EXPECT_EQ(stepIndex(0.99f, 5), 4);
  EXPECT_EQ(stepIndex(1.0f, 129), 128);
  EXPECT_EQ(stepIndex(-3.0f, 5), 0);
  EXPECT_EQ(stepIndex(NAN, 5), 0);
  // Returns the middle of a step, not its edge: 64.5 / 129 = 0.5, half a step from either
  // neighbour.
  EXPECT_FLOAT_EQ(stepValue(64, 129), 64.5f / 129.0f);
}

TEST(ProgramBank, FactoryNamesInOrderAndOneHostProgram) {
  // Declared before the effect, so it is destroyed after it and can still take calls the effect
  // makes while shutting down.
  RecordingHost host;
  BareEffect effect(RecordingHost::callback);
  const char* names[kNumPrograms] = {"*init", "wiper", "8th fast tape", "didgee", "dotted 8th slow tape",
                                     "light flanger", "wow tape", "16th downsampled", "doubler", "running up",
                                     "deep flanger", "lezlie", "fourforty fast", "vocoder", "fourforty slow",
                                     "driven crazy", "16th slapback"};
  char text[64];
  for (int i = 0; i < kNumPrograms; ++i) {
    ASSERT_TRUE(effect.getProgramNameIndexed(0, i, text));
    EXPECT_STREQ(text, names[i]);
  }
  std::strcpy(text, "unchanged");
  // 17 is the first index past the end. A refused call must leave the caller's text alone.
  EXPECT_FALSE(effect.getProgramNameIndexed(0, 17, text));
  EXPECT_FALSE(effect.getProgramNameIndexed(0, -1, text));
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(effect.getProgramAt(3)->getValue(12), 0.514f);
  EXPECT_EQ(effect.getProgramAt(7)->getValue(9), 1.0f);

  // A program change from the host moves nothing; the other tests use selectProgram to switch.
  effect.setProgram(5);
  EXPECT_EQ(effect.getProgram(), 0);
  EXPECT_EQ(effect.getCurrentProgram(), 0);
}

TEST(ProgramBank, HostRenameStoresTwentyFourCharacters) {
  RecordingHost host;
  BareEffect effect(RecordingHost::callback);
  effect.selectProgram(4);
  // A writable array, since the VST interface takes the name as a non-const char pointer. Its 30
  // characters are cut after "charact".
  char longName[] = "a name of thirty characters!!!";
  effect.setProgramName(longName);
  char text[64];
  effect.getProgramName(text);
  EXPECT_STREQ(text, "a name of thirty charact");
  effect.getProgramNameIndexed(0, 0, text);
  EXPECT_STREQ(text, "*init") << "only the current program is renamed";
}

TEST(ProgramBank, EditsSurviveProgramSwitches) {
  RecordingHost host;
  BareEffect effect(RecordingHost::callback);
  effect.selectProgram(4);
  effect.setParameter(6, 0.125f);
  effect.selectProgram(5);
  // Returning to program 4 would bring back the old value if switching reloaded the factory data
  // or if the edit had lived outside the program.
  effect.selectProgram(4);
  EXPECT_EQ(effect.getProgramAt(4)->getValue(6), 0.125f);
}

TEST(ProgramBank, RenameCurrentProgramTellsTheHost) {
  RecordingHost host;
  BareEffect effect(RecordingHost::callback);
  // Drops the calls made during construction, so the count below belongs to the rename alone.
  host.calls.clear();
  effect.renameCurrentProgram("slap");
  EXPECT_STREQ(effect.getProgramAt(0)->name(), "slap");
  EXPECT_EQ(host.callsOf({audioMasterUpdateDisplay}).size(), 1u);
  effect.renameCurrentProgram(nullptr);
  EXPECT_STREQ(effect.getProgramAt(0)->name(), "slap");
}

}  // namespace
