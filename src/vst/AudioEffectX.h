/*
 * Declares the second layer of the effect interface, where a concrete effect overrides the
 * virtuals and calls the non-virtual host services. A host request enters through dispatcher,
 * which picks one virtual, so overriding that virtual is enough and dispatcher itself can stay as
 * it is.
 */
#pragma once
// The VST 2.x extensions: events, names, identity, parameter properties, pins
// and the host services the effect relies on.

#include "AudioEffect.h"

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

  // An override of this one has to forward opcodes it does not handle, or the base requests such
  // as open and close are lost.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  // Host to plug-in.
  virtual VstInt32 processEvents(VstEvents* events);
  virtual bool canParameterBeAutomated(VstInt32 index);
  virtual bool string2parameter(VstInt32 index, char* text);
  virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
  virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* properties);
  virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties);
  virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties);
  virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
  virtual bool beginSetProgram() { return false; }
  virtual bool endSetProgram() { return false; }
  virtual bool getEffectName(char* name);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
  // The number goes back to the host unchanged, so a negative answer stays distinct from the
  // default 0.
  virtual VstInt32 canDo(char* text);
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }
  virtual bool setBypass(bool) { return false; }

  // Plug-in to host.
  VstTimeInfo* getTimeInfo(VstInt32 filter);
  bool isInputConnected(VstInt32 input);
  bool isOutputConnected(VstInt32 output);
  bool wantEvents(VstInt32 filter = 1);
  VstInt32 canHostDo(const char* text);
  bool updateDisplay();
  bool masterIdle();
  bool beginEdit(VstInt32 index);
  bool endEdit(VstInt32 index);
};
