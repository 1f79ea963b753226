// The effect used from three threads at once, as a host uses it: audio with
// MIDI on one, automation on another, the editor's reads on a third. Run under
// ThreadSanitizer, a data race fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "RecordingHost.h"
#include "Vantry.h"

namespace {

// Answers the version query with 2400 and everything else with 0, so a request for time
// information gets a null pointer and the effect runs without tempo or position from the host.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(EffectThreads, AudioAutomationAndEditorAtOnce) {
  Vantry effect(quietHost);
  effect.setSampleRate(48000.0f);
  effect.resume();
  std::atomic<bool> stop{false};

  std::thread automation([&] {
    unsigned seed = 1;
    while (!stop.load()) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same in
      // each run; only the interleaving of the threads varies.
      seed = seed * 1664525u + 1013904223u;
      const int index = static_cast<int>(seed >> 8) % 36;
      // The shift leaves 23 bits, at most 8388607, and the divisor is 2^23, so the value is exact
      // in a float and stays in 0 up to but not including 1.
      effect.setParameter(index, static_cast<float>(seed >> 9) / 8388608.0f);
      if ((seed & 255u) == 0) effect.selectProgram(static_cast<int>(seed >> 20) % 17);
    }
  });
  std::thread editor([&] {
    char text[64];
    float phase, peak;
    int effectiveMs, nominalMs;
    bool cycle;
    while (!stop.load()) {
      for (int index = 0; index < 36; ++index) {
        effect.getParameterDisplay(index, text);
        (void)effect.getParameter(index);
      }
      effect.getMonitorState(phase, peak, effectiveMs, nominalMs, cycle);
      effect.setTempoFromEditor(0.3f);
      effect.getProgramName(text);
      (void)effect.getControllerOfParameter(3);
    }
  });

  std::vector<float> inL(128), inR(128), outL(128), outR(128);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  VstMidiEvent cc{};
  cc.type = kVstMidiType;
  cc.byteSize = sizeof cc;
  cc.midiData[0] = static_cast<char>(0xB0);
  VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<VstEvent*>(&cc);
  for (int block = 0; block < 3000; ++block) {
    for (int i = 0; i < 128; ++i) inL[i] = inR[i] = std::sin(0.05f * static_cast<float>(block * 128 + i));
    // Walks controllers 102 to 119 and starts again at 102 with block 18, so the audio thread
    // changes parameters while the automation thread writes them too.
    cc.midiData[1] = static_cast<char>(102 + block % 18);
    cc.midiData[2] = static_cast<char>(block % 128);
    effect.processEvents(&events);
    effect.processReplacing(in, out, 128);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
  }
  // Both loops end only on this flag, so it must be set before the joins, and the joins must come
  // before the effect goes out of scope.
  stop.store(true);
  automation.join();
  editor.join();
}

}  // namespace
