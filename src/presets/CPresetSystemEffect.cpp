/*
 * Keeps the bank of programs and the state of controller learning beneath the effect. Sound
 * parameter changes are stored in the current program, while the indices after them set controller
 * assignments. Selecting a program replays its values through the virtual setParameter, so the
 * derived effect applies them, and reports each to the host. Flags shared between threads are
 * atomic, since changes may arrive on the audio thread.
 */
#include "CPresetSystemEffect.h"

#include <algorithm>
#include <cmath>

#include "VstStrings.h"

// Splits 0..1 into equal steps: with 5 steps, 0.5 scales to 2.5 and gives index 2, and 1.0 gives
// the last index, 4.
int stepIndex(float value, int steps) {
  const float scaled = value * static_cast<float>(steps);
  if (!(scaled >= 0.0f)) return 0;  // negative or NaN
  // Checked before the cast, because a huge or infinite value would not fit an int.
  if (scaled >= static_cast<float>(steps)) return steps - 1;
  return std::min(static_cast<int>(std::floor(scaled)), steps - 1);
}

// Returns the middle of the step, so rounding cannot push it into a neighbour: index 2 of 5 gives
// 0.5, which stepIndex turns back into 2.
float stepValue(int index, int steps) {
  return (static_cast<float>(index) + 0.5f) / static_cast<float>(steps);
}

CPresetSystemEffect::CPresetSystemEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 1, kNumHostParams) {
  curProgram = 0;
  loadFactoryBank();
  resetMidiMap();
}

CPresetSystemEffect::~CPresetSystemEffect() = default;

void CPresetSystemEffect::getProgramName(char* name) { programs[getCurrentProgram()].getName(name); }

void CPresetSystemEffect::setProgramName(char* name) {
  const int current = getCurrentProgram();
  programs[current].setName(name);
  if (PresetEditorLink* link = presetEditor.load(std::memory_order_acquire))
    link->showProgramName(current, programs[current].name());
}

bool CPresetSystemEffect::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
  if (index < 0 || index >= kNumPrograms || !text) return false;
  programs[index].getName(text);
  return true;
}

void CPresetSystemEffect::setParameter(VstInt32 index, float value) {
  if (index >= 0 && index < kNumSoundParams) {
    programs[getCurrentProgram()].setValue(index, value);
    // While learning is on, the sound parameter changed last becomes the target.
    if (learnActive.load(std::memory_order_relaxed)) learnTarget.store(index, std::memory_order_relaxed);
    // Forgetting ends with the first parameter change. That change may come
    // from the audio thread, so the editor hears of it through a flag.
    if (forgetActive.exchange(false, std::memory_order_relaxed)) {
      clearParameterAssignment(index);
      forgetButtonResetPending.store(true, std::memory_order_relaxed);
    }
  } else if (index >= kNumSoundParams && index < kNumHostParams) {
    setAssignmentFromHost(index - kNumSoundParams, value);
  }
}

float CPresetSystemEffect::getParameter(VstInt32 index) {
  if (index >= kNumSoundParams && index < kNumHostParams) return getAssignmentValue(index - kNumSoundParams);
  return 0.0f;
}

void CPresetSystemEffect::selectProgram(VstInt32 index) {
  if (index < 0 || index >= kNumPrograms) return;
  currentProgram.store(index, std::memory_order_relaxed);
  loadingProgram.store(true, std::memory_order_relaxed);
  // The base's own program number is held at 0; the selected one is kept in currentProgram.
  curProgram = 0;
  // The delay/clock switch goes off first so that the program's delay time is accepted.
  setParameterAndNotify(15, 0.0f);
  // Parameter 15 comes round again after the delay time at 3, so a program stored with the switch
  // on ends with it on.
  for (int parameter = 0; parameter < kNumSoundParams; ++parameter)
    setParameterAndNotify(parameter, programs[index].getValue(parameter));
  updateDisplay();
  loadingProgram.store(false, std::memory_order_relaxed);
}

void CPresetSystemEffect::renameCurrentProgram(const char* text) {
  curProgram = 0;
  if (text) programs[getCurrentProgram()].setName(text);
  updateDisplay();
}

// The value is applied even without a host callback; just the reporting is skipped then.
void CPresetSystemEffect::setParameterAndNotify(VstInt32 parameter, float value) {
  setParameter(parameter, value);
  if (!audioMaster) return;
  beginEdit(parameter);
  // The engine may have refused the value: the host hears what is in force, then what was asked.
  callHost(audioMasterAutomate, parameter, 0, nullptr, getParameter(parameter));
  callHost(audioMasterAutomate, parameter, 0, nullptr, value);
  endEdit(parameter);
}

// Writes straight into the programs, so neither engine nor host hears of these values until a
// program is selected.
void CPresetSystemEffect::loadFactoryBank() {
  for (int index = 0; index < kNumPrograms; ++index) {
    programs[index].setName(kFactoryBank[index].name);
    for (int parameter = 0; parameter < kNumSoundParams; ++parameter)
      programs[index].setValue(parameter, kFactoryBank[index].values[parameter]);
  }
}
