// The host library against the tiny test module: loading and its errors,
// the callback's answers, the call record, strings read past a canary, MIDI,
// and several instances in one process.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quelta/PluginHost.h"

using quelta::HostCall;
using quelta::HostOptions;
using quelta::PluginHost;

namespace {

// A failed load is reported here with its error text, but the null pointer is still returned;
// EXPECT does not stop the test, so callers assert the pointer before using it.
std::unique_ptr<PluginHost> loadTiny(HostOptions options = {}) {
  std::string error;
  auto host = PluginHost::load(TINY_PLUGIN_PATH, error, std::move(options));
  EXPECT_TRUE(host) << error;
  return host;
}

// Zero-filled buffers with the channel pointer arrays that processReplacing takes. The vectors are
// declared before the arrays because members are initialised in that order and the arrays take the
// vectors' addresses. A copy would still point into the buffers of the original, so use one object
// in place.
struct Stereo {
  explicit Stereo(int frames) : inL(frames), inR(frames), outL(frames), outR(frames) {}
  std::vector<float> inL, inR, outL, outR;
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
};

}  // namespace

TEST(HostLoad, ReportsEachKindOfFailure) {
  struct Case {
    const char* path;
    HostOptions options;
    const char* expected;
  };
  // The module is the one that loads with default options; answering version 0 is what makes it
  // return no effect.
  HostOptions refusing;
  refusing.version = 0;
  const Case cases[] = {
      {"/nonexistent/dir/none.so", {}, "no such file"},
      {"/", {}, "not a regular file"},
      {NOT_A_MODULE_PATH, {}, "cannot load"},
      {TINY_NO_ENTRY_PATH, {}, "no VST entry point"},
      {TINY_PLUGIN_PATH, refusing, "returned no effect"},
      {TINY_BAD_MAGIC_PATH, {}, "bad magic"},
  };
  // A failure must give both a null host and a message that names the cause.
  for (const Case& c : cases) {
    std::string error;
    auto host = PluginHost::load(c.path, error, c.options);
    EXPECT_FALSE(host) << c.path;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << ": " << error;
  }
}

// These values are fixed in the test module, and the other tests rely on them: parameter 0 is
// Gain, 1 is Spare, and there are two programs. An unknown parameter name gives -1, not an error.
TEST(HostLoad, ReadsIdentityThroughTheDispatcher) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->effectName().text, "Tiny Gain");
  EXPECT_EQ(host->vendorString().text, "Quelta tests");
  EXPECT_EQ(host->vendorVersion(), 7);
  EXPECT_EQ(host->vstVersion(), 2400);
  EXPECT_EQ(host->category(), kPlugCategEffect);
  EXPECT_EQ(host->uniqueID(), vstFourCC('T', 'i', 'n', 'y'));
  EXPECT_EQ(host->numParams(), 3);
  EXPECT_EQ(host->numPrograms(), 2);
  EXPECT_EQ(host->numInputs(), 2);
  EXPECT_EQ(host->numOutputs(), 2);
  EXPECT_EQ(host->tailSize(), 1234);
  EXPECT_EQ(host->canDo("receiveVstMidiEvent"), 1);
  EXPECT_EQ(host->canDo("bogus"), 0);
  EXPECT_TRUE(host->canBeAutomated(0));
  EXPECT_FALSE(host->canBeAutomated(1));
  EXPECT_EQ(host->string2parameter(0, "0.5"), 0);
  EXPECT_EQ(host->findParameter("Spare"), 1);
  EXPECT_EQ(host->findParameter("None"), -1);
  EXPECT_FALSE(host->editorRect());
}

// The extent counts the bytes the plug-in wrote, including the terminator, so the four letters of
// Gain give 5.
TEST(HostStrings, MeasureHowFarThePluginWrote) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  const quelta::PluginString name = host->parameterName(0);
  EXPECT_EQ(name.text, "Gain");
  EXPECT_EQ(name.extent, 5u);
  EXPECT_TRUE(name.terminated);

  const quelta::PluginString product = host->productString();
  EXPECT_EQ(product.text.size(), 63u);
  EXPECT_EQ(product.extent, 64u);

  // An index the plug-in ignores leaves the whole buffer untouched.
  const quelta::PluginString untouched = host->parameterName(99);
  // Nothing written differs from an empty string: here the extent is 0 and no terminator was
  // found.
  EXPECT_EQ(untouched.extent, 0u);
  EXPECT_FALSE(untouched.terminated);
  EXPECT_EQ(host->parameterLabel(0).text, "dB");
  // An empty label still writes its terminator, hence 1.
  EXPECT_EQ(host->parameterLabel(1).extent, 1u);
}

TEST(HostParameters, PropertiesValuesAndPins) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  // Properties are optional: Gain has none, while the switch Spare does.
  EXPECT_FALSE(host->parameterProperties(0));
  auto props = host->parameterProperties(1);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->flags, kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax);
  EXPECT_EQ(props->maxInteger, 1);

  host->setParameter(0, 0.25f);
  EXPECT_FLOAT_EQ(host->getParameter(0), 0.25f);
  EXPECT_EQ(host->parameterDisplay(0).text, "0.250");

  auto in = host->inputProperties(1);
  ASSERT_TRUE(in);
  // Pins are counted from 0, so index 1 is labelled In 2, and output index 2 is already past the
  // last of the two.
  EXPECT_STREQ(in->label, "In 2");
  EXPECT_FALSE(host->outputProperties(2));
}

TEST(HostPrograms, SwitchRenameAndRecordTheEditGesture) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->programNameIndexed(1).text, "second");
  // A program index out of range is told by the call's result of 0.
  EXPECT_EQ(host->programNameIndexed(5).result, 0);
  // Calls made while loading are dropped, so the exact count below belongs to the program change.
  host->clearCalls();
  host->setProgram(1);
  EXPECT_EQ(host->getProgram(), 1);
  const std::vector<HostCall> calls = host->calls();
  // The order matters: a parameter change is enclosed by begin and end of the edit, and the
  // display update follows once the edit is over.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
  EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
  EXPECT_FLOAT_EQ(calls[1].opt, 1.0f);
  EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);
  EXPECT_EQ(calls[3].opcode, audioMasterUpdateDisplay);
  // The filter keeps calls of any listed opcode: one automate and one end of edit.
  EXPECT_EQ(host->callsOf({audioMasterAutomate, audioMasterEndEdit}).size(), 2u);

  host->setProgramName("a name that is far too long to keep");
  // The module keeps the first 24 characters.
  EXPECT_EQ(host->programName().text, "a name that is far too l");
}

TEST(HostCallback, RecordsCreationOpenAndCanDoQueries) {
  HostOptions options;
  options.canDo = {"receiveVstMidiEvent"};
  auto host = loadTiny(options);
  ASSERT_TRUE(host);
  // The version query and the identity query made before the record was returned.
  auto early = host->calls();
  // A lower bound, because loading may record further calls after these two.
  ASSERT_GE(early.size(), 2u);
  EXPECT_EQ(early[0].opcode, audioMasterVersion);
  EXPECT_EQ(early[1].opcode, audioMasterCurrentId);

  host->clearCalls();
  host->open();
  EXPECT_EQ(host->callsOf({audioMasterWantMidi}).size(), 1u);
  // The module's answer depends on the host: asked whether it sends MIDI, it asks back whether the
  // host receives it. The host's list contains that string, so the answer is 1.
  EXPECT_EQ(host->canDo("sendVstMidiEvent"), 1);
  auto queries = host->callsOf({audioMasterCanDo});
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].text, "receiveVstMidiEvent");

  // The options are live, so emptying the list changes the next answer to -1 without loading
  // again.
  host->options().canDo.clear();
  EXPECT_EQ(host->canDo("sendVstMidiEvent"), -1);

  // Recording is switched off before clearing, so the record must stay empty through the program
  // change.
  host->setRecording(false);
  host->clearCalls();
  host->setProgram(0);
  EXPECT_TRUE(host->calls().empty());
}

TEST(HostAudio, PinsTimeAndProcessing) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  // Rate and block size are set while the plug-in is still suspended, before resume starts it.
  host->setSampleRate(48000.0f);
  host->setBlockSize(64);
  host->resume();
  EXPECT_TRUE(host->isRunning());

  Stereo audio(64);
  for (int i = 0; i < 64; ++i) {
    audio.inL[i] = 0.25f;
    audio.inR[i] = -0.5f;
  }
  host->processReplacing(audio.in, audio.out, 64);
  EXPECT_FLOAT_EQ(audio.outL[10], 0.25f);
  EXPECT_FLOAT_EQ(audio.outR[10], -0.5f);
  // Parameter 2 of the test module shows the tempo it received divided by 1000: 0 without time
  // information, 0.133 for 133 bpm.
  EXPECT_FLOAT_EQ(host->getParameter(2), 0.0f) << "no time info: callback returned null";

  host->options().inputConnected[1] = false;
  host->setTimeInfo(133.0, 2.0);
  host->processReplacing(audio.in, audio.out, 64);
  // With the right input disconnected, the module sends the left input to both outputs, so 0.25
  // replaces -0.5.
  EXPECT_FLOAT_EQ(audio.outR[10], 0.25f) << "input 1 reported as not connected";
  EXPECT_FLOAT_EQ(host->getParameter(2), 0.133f);

  // One second at 48000 Hz. At 133 bpm that is 133 / 60, about 2.217 beats, which moves the
  // position from 2 to about 4.217. The starting 2 beats are about 43308.27 samples, so the sample
  // position becomes about 91308.27.
  host->advanceTime(48000);
  EXPECT_DOUBLE_EQ(host->options().timeInfo->ppqPos, 2.0 + 133.0 / 60.0);
  EXPECT_DOUBLE_EQ(host->options().timeInfo->samplePos, 2.0 * 60.0 / 133.0 * 48000.0 + 48000.0);
  auto timeCalls = host->callsOf({audioMasterGetTime});
  // One query for each processed block; the first counts too, although it was answered with null.
  ASSERT_EQ(timeCalls.size(), 2u);
  EXPECT_EQ(timeCalls[0].value, kVstTempoValid);

  host->suspend();
  EXPECT_FALSE(host->isRunning());
}

TEST(HostAudio, MidiControlChangesReachThePlugin) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  host->clearCalls();
  // Controller 7 drives Gain as value / 127, on channel 3 as well as on the channels used below.
  EXPECT_EQ(host->sendControlChange(3, 7, 127), 1);
  EXPECT_FLOAT_EQ(host->getParameter(0), 1.0f);

  quelta::MidiEventList list;
  list.addControlChange(0, 7, 0, 5);
  list.addControlChange(0, 10, 64);
  // 254 keeps its low 7 bits, which are 126. As the last change of controller 7 in the list, it
  // decides the final gain of 126 / 127.
  list.addControlChange(15, 7, 254);  // data bytes are masked to 7 bits
  VstEvents* events = list.events();
  ASSERT_EQ(events->numEvents, 3);
  const auto* first = reinterpret_cast<const VstMidiEvent*>(events->events[0]);
  EXPECT_EQ(first->deltaFrames, 5);
  // A plain char may be signed, and 0xB0 would then compare as a negative number. It is the status
  // byte of a control change on channel 0.
  EXPECT_EQ(static_cast<unsigned char>(first->midiData[0]), 0xB0);
  host->processEvents(list);
  EXPECT_FLOAT_EQ(host->getParameter(0), 126.0f / 127.0f);
  // One from the single change and two from controller 7 in the list; controller 10 adds none.
  EXPECT_EQ(host->callsOf({audioMasterAutomate}).size(), 3u);
}

// Different tempos and unequal numbers of blocks would expose a callback that answers for the
// wrong instance or records into its list.
TEST(HostInstances, EachCallbackReachesItsOwnHost) {
  auto first = loadTiny();
  auto second = loadTiny();
  ASSERT_TRUE(first && second);
  first->setTimeInfo(100.0, 0.0);
  second->setTimeInfo(200.0, 0.0);
  first->clearCalls();
  second->clearCalls();
  // Both instances can share these silent buffers, since the test looks at the time queries and
  // not at the sound.
  Stereo audio(16);
  first->processReplacing(audio.in, audio.out, 16);
  second->processReplacing(audio.in, audio.out, 16);
  second->processReplacing(audio.in, audio.out, 16);
  EXPECT_FLOAT_EQ(first->getParameter(2), 0.1f);
  EXPECT_FLOAT_EQ(second->getParameter(2), 0.2f);
  EXPECT_EQ(first->callsOf({audioMasterGetTime}).size(), 1u);
  EXPECT_EQ(second->callsOf({audioMasterGetTime}).size(), 2u);

  first.reset();  // closing one instance leaves the other working
  second->processReplacing(audio.in, audio.out, 16);
  EXPECT_EQ(second->callsOf({audioMasterGetTime}).size(), 3u);
}

// The host is closed while running and destroyed at the end of the test, so the destructor meets
// an instance that is already closed.
TEST(HostInstances, ExplicitCloseIsNotRepeated) {
  auto host = loadTiny();
  ASSERT_TRUE(host);
  host->resume();
  host->close();
  EXPECT_TRUE(host->isClosed());
  // An open instance answers 7 to this query, so 0 shows that the call was not passed on.
  EXPECT_EQ(host->dispatcher(effGetVendorVersion), 0) << "no calls reach a closed instance";
}
