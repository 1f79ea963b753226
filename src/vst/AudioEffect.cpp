/*
 * Bridges the C record a host holds and the C++ effect object behind it. The host calls plain
 * functions stored in the record; each recovers the object through fromAeffect and forwards to a
 * virtual method, so subclasses override behaviour without touching the C interface. Opcodes pass
 * through dispatcher, which checks some arguments and routes editor requests to the owned editor.
 * Calls the other way go through callHost. The object's life ends with effClose, after which the
 * host must not use the record again.
 */
#include "AudioEffect.h"

#include "VstStrings.h"

namespace {

// The C entry functions of the record. Nothing may unwind into the host.
VstIntPtr dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                        float opt) noexcept {
  AudioEffect* effect = AudioEffect::fromAeffect(e);
  if (!effect) return 0;
  try {
    // The dispatcher runs close() first, while the object is still whole and overrides still
    // apply; only then is it deleted. The result 1 replaces the dispatcher's 0.
    if (opcode == effClose) {
      effect->dispatcher(opcode, index, value, ptr, opt);
      delete effect;
      return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) noexcept {
  AudioEffect* effect = AudioEffect::fromAeffect(e);
  // A zero frame count still reaches the effect; only negative counts and null buffer arrays are
  // dropped, leaving the outputs unwritten.
  if (!effect || !inputs || !outputs || frames < 0) return;
  effect->processReplacing(inputs, outputs, frames);
}

// The accumulating process of VST 1 is not offered; hosts that still call it
// get the replacing result.
void processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) noexcept {
  processReplacingEntry(e, inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, VstInt32 index, float value) noexcept {
  if (AudioEffect* effect = AudioEffect::fromAeffect(e)) {
    try {
      effect->setParameter(index, value);
    } catch (...) {
    }
  }
}

float getParameterEntry(AEffect* e, VstInt32 index) noexcept {
  AudioEffect* effect = AudioEffect::fromAeffect(e);
  if (!effect) return 0.0f;
  try {
    return effect->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEntry;
  cEffect.process = processEntry;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  // Stored as an AudioEffect pointer, the same type fromAeffect casts back to. A void pointer
  // taken from a derived type could be off under multiple inheritance.
  cEffect.object = this;
  cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
  cEffect.version = 1;
}

AudioEffect::~AudioEffect() { delete editor; }

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) {
  // The magic is compared before object is read, so a null or foreign record yields null and every
  // entry function falls back to doing nothing or returning zero.
  if (!effect || effect->magic != kEffectMagic) return nullptr;
  return static_cast<AudioEffect*>(effect->object);
}

// Takes ownership: the previous editor is deleted here and the last one in the destructor, so
// callers must pass a heap object and not delete it. Null removes the editor and clears the flag,
// keeping the flag in step with the pointer.
void AudioEffect::setEditor(AEffEditor* newEditor) {
  delete editor;
  editor = newEditor;
  if (editor)
    cEffect.flags |= effFlagsHasEditor;
  else
    cEffect.flags &= ~effFlagsHasEditor;
}

void AudioEffect::canProcessReplacing(bool state) {
  if (state)
    cEffect.flags |= effFlagsCanReplacing;
  else
    cEffect.flags &= ~effFlagsCanReplacing;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // Without a host callback the answer is 0, so getMasterVersion also reports 0 then.
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstInt32 AudioEffect::getMasterVersion() {
  const VstIntPtr version = callHost(audioMasterVersion);
  return static_cast<VstInt32>(version);
}

void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  // The value is applied locally before the host is told, so a host that reads the parameter back
  // during the callback sees the new one.
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::getParameterLabel(VstInt32, char* label) { copyText(label, "", 0); }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { copyText(text, "", 0); }
void AudioEffect::getParameterName(VstInt32, char* text) { copyText(text, "", 0); }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) { copyText(name, "", 0); }
// Zero means no bytes of state; the caller's data pointer is left untouched.
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    case effSetProgram:
      // The range test runs on the full-width value before narrowing. With 16 programs, 15 is
      // accepted, while 16 and -1 are ignored and the current program stays.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify:
      return vstFourCC('N', 'v', 'E', 'f');
    case effGetChunk:
      // A nonzero index asks for the single program, zero for the whole bank. The result is the
      // byte count, and effSetChunk receives that size in value.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
    default:
      return 0;
  }
}
