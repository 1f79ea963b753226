// The audio-thread entries of the effect, processReplacing and processEvents,
// allocate nothing: every global operator new of this test binary is counted
// while MIDI, automation through MIDI learning and audio run.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CountingAllocator.h"
#include "Vantry.h"

namespace {

VstTimeInfo timeInfo{};

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo);
    default: return 0;
  }
}

TEST(RealTime, ProcessAndEventsAllocateNothing) {
  timeInfo.tempo = 132.0;
  timeInfo.sampleRate = 48000.0;
  timeInfo.flags = kVstTempoValid | kVstPpqPosValid;
  auto effect = std::make_unique<Vantry>(host);
  effect->setSampleRate(48000.0f);
  effect->resume();
  std::vector<float> inL(512), inR(512), outL(512), outR(512);
  for (size_t j = 0; j < inL.size(); ++j) inL[j] = inR[j] = static_cast<float>(j % 50) / 50.0f - 0.5f;
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};

  VstMidiEvent midi[2]{};
  VstEvents events{};
  events.numEvents = 2;
  for (int k = 0; k < 2; ++k) {
    midi[k].type = kVstMidiType;
    midi[k].byteSize = sizeof(VstMidiEvent);
    midi[k].midiData[0] = static_cast<char>(0xB0 + k);
    events.events[k] = reinterpret_cast<VstEvent*>(&midi[k]);
  }

  const long before = allocations.load();
  for (int block = 0; block < 400; ++block) {
    if (block == 100) effect->startMidiLearn();     // the next change becomes the target
    if (block == 101) effect->setParameter(6, 0.5f);  // ... learned by the next events
    if (block == 200) effect->startMidiForget();
    for (int k = 0; k < 2; ++k) {
      midi[k].midiData[1] = static_cast<char>(k == 0 ? 102 + block % 18 : 20 + k);
      midi[k].midiData[2] = static_cast<char>((block * 7 + k) % 128);
    }
    timeInfo.ppqPos = block * 512 * timeInfo.tempo / (60.0 * 48000.0);
    effect->processEvents(&events);
    effect->processReplacing(in, out, block % 7 == 0 ? 1 : 512);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_FALSE(effect->isLearnActive()) << "a controller was learned on the audio thread";
}

}  // namespace
