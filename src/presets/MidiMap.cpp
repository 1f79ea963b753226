// The MIDI controller map of the preset layer: the two controller tables,
// learning and forgetting, control changes from the host and the stored map.
//
// The tables are kept exact inverses on every write (linkControllerToParameter),
// so a controller that no longer shows as assigned never moves a parameter.
// Controller numbers outside 0..127 other than kNotAssigned count as not
// assigned wherever they come from.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CPresetSystemEffect.h"
#include "MessageBox.h"
#include "SettingsStore.h"
#include "SettingsKeys.h"

namespace {

constexpr int kHostAssignmentSteps = 129;  // 0..127 controllers, 128 not assigned
constexpr int kLearnableControllers = 120;  // 120..127 are channel-mode messages

bool isController(int controller) { return controller >= 0 && controller < kNumControllers; }
bool isSoundParameter(int parameter) { return parameter >= 0 && parameter < kNumSoundParams; }

int defaultController(int parameter) { return parameter < 4 ? parameter + 102 : parameter + 103; }

void settingsValueName(int parameter, char (&name)[16]) { std::snprintf(name, sizeof name, "param%03d", parameter); }

}  // namespace

void CPresetSystemEffect::linkControllerToParameter(int parameter, int controller) {
  if (!isSoundParameter(parameter)) return;
  if (!isController(controller)) controller = kNotAssigned;
  pendingLinks[parameter].store(controller + 1);
  applyPendingLinks();
}

// Whoever holds mapWriter applies every request, and looks again after letting
// go: a request stored while the tables were held is then either seen here or
// applied by its own writer, which finds mapWriter free. The rounds are capped
// so that a writer on the audio thread does bounded work even while another
// thread writes without pause; a request left then is applied by the next write.
void CPresetSystemEffect::applyPendingLinks() {
  constexpr int kMaxRounds = 8;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool pending = false;
    for (const auto& request : pendingLinks) pending = pending || request.load() != 0;
    if (!pending || mapWriter.exchange(true)) return;
    for (int parameter = 0; parameter < kNumSoundParams; ++parameter)
      if (const VstInt32 request = pendingLinks[parameter].exchange(0)) applyLink(parameter, request - 1);
    mapWriter.store(false);
  }
}

void CPresetSystemEffect::applyLink(int parameter, int controller) {
  if (controller != kNotAssigned) {
    // The controller leaves the parameter it drove before.
    const VstInt32 previousParameter = controllerToParameter[controller].load(std::memory_order_relaxed);
    if (isSoundParameter(previousParameter) && previousParameter != parameter) {
      VstInt32 expected = controller;
      parameterToController[previousParameter].compare_exchange_strong(expected, kNotAssigned,
                                                                       std::memory_order_relaxed);
    }
  }
  const VstInt32 previousController = parameterToController[parameter].exchange(controller, std::memory_order_relaxed);
  if (isController(previousController) && previousController != controller) {
    VstInt32 expected = parameter;
    controllerToParameter[previousController].compare_exchange_strong(expected, kNotAssigned,
                                                                      std::memory_order_relaxed);
  }
  if (controller != kNotAssigned) controllerToParameter[controller].store(parameter, std::memory_order_relaxed);
}

void CPresetSystemEffect::resetMidiMap() {
  for (auto& entry : controllerToParameter) entry.store(kNotAssigned, std::memory_order_relaxed);
  for (int parameter = 0; parameter < kNumSoundParams; ++parameter) {
    const int controller = defaultController(parameter);
    parameterToController[parameter].store(controller, std::memory_order_relaxed);
    controllerToParameter[controller].store(parameter, std::memory_order_relaxed);
  }
  loadMidiMapFromRegistry();
}

// Audio thread: constant work per event, no allocation, no lock, no call into
// the editor (a completed learn only raises learnButtonResetPending).
VstInt32 CPresetSystemEffect::processEvents(VstEvents* events) {
  if (!events || events->numEvents <= 0) return 1;
  // byteSize counts from the deltaFrames field; the three MIDI bytes must be inside.
  constexpr VstInt32 kMinMidiByteSize =
      static_cast<VstInt32>(offsetof(VstMidiEvent, midiData) + 3 - offsetof(VstMidiEvent, deltaFrames));
  const VstInt32 count = events->numEvents;
  for (VstInt32 i = 0; i < count; ++i) {
    const VstEvent* event = events->events[i];
    if (!event || event->type != kVstMidiType || event->byteSize < kMinMidiByteSize) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    const auto status = static_cast<unsigned char>(midi->midiData[0]);
    if ((status & 0xF0) != 0xB0) continue;
    const int controller = static_cast<unsigned char>(midi->midiData[1]);
    if (!isController(controller)) continue;
    int data = static_cast<unsigned char>(midi->midiData[2]);
    if (data > 127) data = 127;

    const VstInt32 target = learnTarget.load(std::memory_order_relaxed);
    if (learnActive.load(std::memory_order_relaxed) && isSoundParameter(target) &&
        controller < kLearnableControllers) {
      linkControllerToParameter(target, controller);
      learnActive.store(false, std::memory_order_relaxed);
      learnTarget.store(-1, std::memory_order_relaxed);
      learnButtonResetPending.store(true, std::memory_order_relaxed);
    }

    const VstInt32 parameter = controllerToParameter[controller].load(std::memory_order_relaxed);
    if (!isSoundParameter(parameter) ||
        parameterToController[parameter].load(std::memory_order_relaxed) != controller)
      continue;
    setParameter(parameter, static_cast<float>(data) / 127.0f);
  }
  return 1;
}

VstInt32 CPresetSystemEffect::canDo(char* text) {
  if (text && std::strcmp(text, "receiveVstMidiEvent") == 0) return canHostDo("sendVstMidiEvent") != 0 ? 1 : 0;
  return 0;
}

void CPresetSystemEffect::resume() { wantEvents(1); }

void CPresetSystemEffect::assignController(VstInt32 parameter, VstInt32 controller) {
  linkControllerToParameter(parameter, controller);
}

void CPresetSystemEffect::clearParameterAssignment(VstInt32 parameter) {
  linkControllerToParameter(parameter, kNotAssigned);
}

void CPresetSystemEffect::clearControllerAssignment(VstInt32 controller) {
  const VstInt32 parameter = getParameterOfController(controller);
  if (parameter != kNotAssigned) linkControllerToParameter(parameter, kNotAssigned);
}

VstInt32 CPresetSystemEffect::getControllerOfParameter(VstInt32 parameter) {
  if (!isSoundParameter(parameter)) return kNotAssigned;
  return parameterToController[parameter].load(std::memory_order_relaxed);
}

VstInt32 CPresetSystemEffect::getParameterOfController(VstInt32 controller) {
  if (!isController(controller)) return kNotAssigned;
  const VstInt32 parameter = controllerToParameter[controller].load(std::memory_order_relaxed);
  if (!isSoundParameter(parameter) || parameterToController[parameter].load(std::memory_order_relaxed) != controller)
    return kNotAssigned;
  return parameter;
}

void CPresetSystemEffect::startMidiLearn() {
  learnTarget.store(-1, std::memory_order_relaxed);
  learnActive.store(true, std::memory_order_relaxed);
}

void CPresetSystemEffect::stopMidiLearn() {
  learnActive.store(false, std::memory_order_relaxed);
  learnTarget.store(-1, std::memory_order_relaxed);
  if (PresetEditorLink* link = presetEditor.load(std::memory_order_acquire)) link->resetLearnButton();
}

void CPresetSystemEffect::setLearnTarget(VstInt32 parameter) { learnTarget.store(parameter, std::memory_order_relaxed); }

void CPresetSystemEffect::startMidiForget() { forgetActive.store(true, std::memory_order_relaxed); }

void CPresetSystemEffect::stopMidiForget() {
  forgetActive.store(false, std::memory_order_relaxed);
  if (PresetEditorLink* link = presetEditor.load(std::memory_order_acquire)) link->resetForgetButton();
}

// A missing key is created holding the assignments in force (the defaults at start-up).
void CPresetSystemEffect::loadMidiMapFromRegistry() {
  SettingsKey key(kMidiSettingsKeyPath);
  if (!key.openForQuery()) {
    saveMidiMapToRegistry();
    return;
  }
  for (int parameter = 0; parameter < kNumSoundParams; ++parameter) {
    char name[16];
    settingsValueName(parameter, name);
    const std::optional<std::int32_t> controller = key.getInt(name);
    linkControllerToParameter(parameter, controller ? *controller : kNotAssigned);
  }
}

void CPresetSystemEffect::saveMidiMapToRegistry() {
  SettingsKey key(kMidiSettingsKeyPath);
  if (!key.openForWrite() && !key.create()) {
    showMessageBox("Could not create registry key for storing MIDI settings!", "Error...");
    return;
  }
  for (int parameter = 0; parameter < kNumSoundParams; ++parameter) {
    char name[16];
    settingsValueName(parameter, name);
    if (!key.setInt(name, getControllerOfParameter(parameter))) {
      showMessageBox("Could not create registry value for storing MIDI settings!", "Error...");
      return;
    }
  }
  if (!key.commit()) showMessageBox("Could not create registry value for storing MIDI settings!", "Error...");
}

void CPresetSystemEffect::setAssignmentFromHost(int parameter, float value) {
  if (!isSoundParameter(parameter) || std::isnan(value)) return;
  value = std::fmin(std::fmax(value, 0.0f), 1.0f);
  const int step = stepIndex(value, kHostAssignmentSteps);
  linkControllerToParameter(parameter, isController(step) ? step : kNotAssigned);
}

float CPresetSystemEffect::getAssignmentValue(int parameter) const {
  if (!isSoundParameter(parameter)) return 1.0f;
  const VstInt32 controller = parameterToController[parameter].load(std::memory_order_relaxed);
  return isController(controller) ? stepValue(controller, kHostAssignmentSteps) : 1.0f;
}
