// MIDI controller map of the preset layer (first cut: defaults only).
#include "CPresetSystemEffect.h"

void CPresetSystemEffect::resetMidiMap() {
  for (auto& entry : controllerToParameter) entry.store(kNotAssigned, std::memory_order_relaxed);
  for (int parameter = 0; parameter < kNumSoundParams; ++parameter) {
    const int controller = parameter < 4 ? parameter + 102 : parameter + 103;
    parameterToController[parameter].store(controller, std::memory_order_relaxed);
    controllerToParameter[controller].store(parameter, std::memory_order_relaxed);
  }
}

VstInt32 CPresetSystemEffect::processEvents(VstEvents*) { return 1; }
VstInt32 CPresetSystemEffect::canDo(char*) { return -1; }
void CPresetSystemEffect::resume() { AudioEffectX::resume(); }
void CPresetSystemEffect::assignController(VstInt32, VstInt32) {}
void CPresetSystemEffect::clearParameterAssignment(VstInt32) {}
void CPresetSystemEffect::clearControllerAssignment(VstInt32) {}
VstInt32 CPresetSystemEffect::getControllerOfParameter(VstInt32 parameter) {
  if (parameter < 0 || parameter >= kNumSoundParams) return kNotAssigned;
  return parameterToController[parameter].load(std::memory_order_relaxed);
}
VstInt32 CPresetSystemEffect::getParameterOfController(VstInt32 controller) {
  if (controller < 0 || controller >= kNumControllers) return kNotAssigned;
  return controllerToParameter[controller].load(std::memory_order_relaxed);
}
void CPresetSystemEffect::startMidiLearn() {}
void CPresetSystemEffect::stopMidiLearn() {}
void CPresetSystemEffect::setLearnTarget(VstInt32) {}
void CPresetSystemEffect::startMidiForget() {}
void CPresetSystemEffect::stopMidiForget() {}
void CPresetSystemEffect::loadMidiMapFromRegistry() {}
void CPresetSystemEffect::saveMidiMapToRegistry() {}
void CPresetSystemEffect::setAssignmentFromHost(int, float) {}
float CPresetSystemEffect::getAssignmentValue(int) const { return 0.0f; }
void CPresetSystemEffect::linkControllerToParameter(int, int) {}
