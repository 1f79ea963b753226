#pragma once
// The preset layer between the host-facing effect and the engine: a bank of 17
// programs with a current one, the MIDI controller map with learning and
// forgetting, and the host program calls. Towards the host it presents one
// program and 36 parameters: 0..17 the sound parameters of the current
// program, 18..35 the controller assigned to each of them.
//
// Threads: parameter changes arrive from host automation (audio or any
// thread), the editor (user-interface thread) and MIDI (audio thread, inside
// processEvents). Shared fields are atomics; no locks are taken.

#include <atomic>

#include "AudioEffectX.h"
#include "CProgram.h"

constexpr int kNotAssigned = 999;
constexpr int kNumControllers = 128;
constexpr int kNumHostParams = 2 * kNumSoundParams;

// What the preset layer tells the editor's preset browser. The browser
// implements it and registers itself while it exists.
class PresetEditorLink {
 public:
  virtual ~PresetEditorLink() = default;
  virtual void showProgramName(int index, const char* name) = 0;
  virtual void resetLearnButton() = 0;
  virtual void resetForgetButton() = 0;
  virtual void loadDefaultBank() = 0;
};

// stepIndex(value, n) = min(floor(value * n), n - 1); stepValue(i, n) = (i + 0.5) / n.
int stepIndex(float value, int steps);
float stepValue(int index, int steps);

class CPresetSystemEffect : public AudioEffectX {
 public:
  explicit CPresetSystemEffect(audioMasterCallback audioMaster);
  ~CPresetSystemEffect() override;

  // Host-facing program calls: the host sees one program, number 0.
  VstInt32 getProgram() override { return 0; }
  void setProgram(VstInt32) override {}
  void getProgramName(char* name) override;
  void setProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  VstInt32 getChunk(void**, bool) override { return 0; }
  VstInt32 setChunk(void*, VstInt32, bool) override { return 0; }

  // Preset-layer part of every parameter change: stores sound parameters into
  // the current program (learn target, forget mode); 18..35 are assignments.
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;

  // MIDI: control changes on any channel drive parameters; learning.
  VstInt32 processEvents(VstEvents* events) override;
  VstInt32 canDo(char* text) override;
  void resume() override;

  // Own operations (callers: editor, preset browser, file commands).
  virtual VstInt32 getCurrentProgram() { return currentProgram.load(std::memory_order_relaxed); }
  virtual void selectProgram(VstInt32 index);
  virtual void renameCurrentProgram(const char* text);
  virtual void assignController(VstInt32 parameter, VstInt32 controller);
  virtual void clearParameterAssignment(VstInt32 parameter);
  virtual void clearControllerAssignment(VstInt32 controller);
  virtual VstInt32 getControllerOfParameter(VstInt32 parameter);
  virtual VstInt32 getParameterOfController(VstInt32 controller);
  virtual void startMidiLearn();
  virtual void stopMidiLearn();
  virtual void setLearnTarget(VstInt32 parameter);
  virtual void startMidiForget();
  virtual void stopMidiForget();
  virtual void loadMidiMapFromRegistry();
  virtual void saveMidiMapToRegistry();
  virtual void setParameterAndNotify(VstInt32 parameter, float value);
  virtual void loadFactoryBank();
  virtual void resetMidiMap();

  // The bank, for the file commands and the preset browser.
  CProgram* getProgramAt(int index) { return index >= 0 && index < kNumPrograms ? &programs[index] : nullptr; }
  bool isLearnActive() const { return learnActive.load(std::memory_order_relaxed); }
  bool isForgetActive() const { return forgetActive.load(std::memory_order_relaxed); }
  VstInt32 getLearnTarget() const { return learnTarget.load(std::memory_order_relaxed); }

  void setPresetEditor(PresetEditorLink* link) { presetEditor.store(link, std::memory_order_release); }
  // Raised when learning or forgetting completes inside a parameter change or
  // a MIDI event, which may run on the audio thread: the browser clears them
  // in its idle pass and pops its learn or forget button out.
  std::atomic<bool> learnButtonResetPending{false};
  std::atomic<bool> forgetButtonResetPending{false};

 protected:
  // Host parameters 18..35: the assignment of sound parameter p as a value.
  void setAssignmentFromHost(int parameter, float value);
  float getAssignmentValue(int parameter) const;
  // Gives the parameter a controller (or none) in both tables, so they stay
  // inverse: the parameter's old controller and the controller's old
  // parameter are released. Any thread, the audio thread included: writers
  // never wait for each other. A write that finds another in progress is
  // left as a request that the writer in progress applies before it returns.
  void linkControllerToParameter(int parameter, int controller);

  CProgram programs[kNumPrograms];
  std::atomic<VstInt32> currentProgram{0};
  std::atomic<VstInt32> parameterToController[kNumSoundParams];
  std::atomic<VstInt32> controllerToParameter[kNumControllers];
  std::atomic<bool> learnActive{false};
  std::atomic<VstInt32> learnTarget{kNotAssigned};
  std::atomic<bool> forgetActive{false};
  std::atomic<bool> loadingProgram{false};
  std::atomic<PresetEditorLink*> presetEditor{nullptr};

 private:
  void applyPendingLinks();
  void applyLink(int parameter, int controller);

  // Requested controller + 1 per parameter (0: none); consumed under mapWriter.
  std::atomic<VstInt32> pendingLinks[kNumSoundParams] = {};
  std::atomic<bool> mapWriter{false};
};
