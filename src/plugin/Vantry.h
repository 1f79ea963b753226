#pragma once
// The effect object a host talks to: identity, the sound parameters and the
// delay engine, on top of the preset layer.

#include "CPresetSystemEffect.h"
#include "DelayEngine.h"
#include "EditorMonitor.h"

class Editor;

extern const char* const kEffectName;
extern const char* const kVendorString;
extern const char* const kProductString;
constexpr VstInt32 kUniqueId = vstFourCC('Q', 'L', 'T', 'A');

class Vantry : public CPresetSystemEffect, public EditorMonitor {
 public:
  explicit Vantry(audioMasterCallback audioMaster);
  ~Vantry() override;

  // Audio thread.
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  // Any thread: automation, editor, MIDI.
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  // Host's user-interface / loading thread.
  void suspend() override;
  void resume() override;
  void selectProgram(VstInt32 index) override;

  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
  bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
  bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
  bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;

  // Editor thread: monitor values and the tempo.
  void getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs, bool& cycleFlag) override {
    engine.getMonitorState(phase, peak, effectiveMs, nominalMs, cycleFlag);
  }
  float getTempo() const override { return engine.getTempo(); }
  void setTempoFromEditor(float value) override { engine.setTempoFromEditor(value); }

  // The editor, for the whole life of the effect (the AudioEffect base owns
  // and deletes it).
  Editor* getGuiEditor() const { return guiEditor; }

  const DelayEngine& getEngine() const { return engine; }

 private:
  DelayEngine engine;
  Editor* guiEditor = nullptr;
};

// Creates the effect, or null when the host answers the version query with 0.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
