// A minimal VST 2.4 effect for testing the host library on its own: a stereo
// gain with three parameters, two programs, MIDI volume and a few host calls.
// Variants built from this file: TINY_BAD_MAGIC (a wrong record),
// TINY_NO_ENTRY (no entry point a host knows) and TINY_ABSURD_COUNTS
// (a record claiming a hundred thousand inputs).

#include <cstdio>
#include <cstring>

#include "VstAbi.h"

namespace {

// Record and state share one object: the host gets the address of record, and record.object leads
// back to the whole. Deleting the object therefore ends the life of the host's AEffect pointer as
// well.
struct Tiny {
  AEffect record{};
  audioMasterCallback host = nullptr;
  float params[3] = {0.5f, 0.0f, 0.0f};  // gain, spare, last host tempo / 1000
  int program = 0;
  char programNames[2][25] = {"first", "second"};
  int inputPinAnswer = -1;
};

Tiny* self(AEffect* effect) { return static_cast<Tiny*>(effect->object); }

const char* const kNames[3] = {"Gain", "Spare", "Tempo"};

// Serves opcodes from the state behind the record; those not handled return 0. Text answers go
// straight into the caller's buffer, which must be large enough, for example 64 bytes for the
// product string.
VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) {
  Tiny* tiny = self(effect);
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen:
      tiny->host(effect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
      return 0;
    case effClose:
      // The record lies inside this object, so the host must not touch its effect pointer after
      // this call.
      delete tiny;
      return 0;
    case effSetProgram:
      // Program numbers other than 0 and 1 leave the state alone and cause no host calls.
      if (value < 0 || value > 1) return 0;
      // The change is reported as a complete edit: begin, new value, end, then a display update.
      // Program 0 sets the gain parameter to 0.5, which is unity, and program 1 sets it to 1.0,
      // which doubles the signal.
      tiny->host(effect, audioMasterBeginEdit, 0, 0, nullptr, 0.0f);
      tiny->program = static_cast<int>(value);
      tiny->params[0] = value ? 1.0f : 0.5f;
      tiny->host(effect, audioMasterAutomate, 0, 0, nullptr, tiny->params[0]);
      tiny->host(effect, audioMasterEndEdit, 0, 0, nullptr, 0.0f);
      tiny->host(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
      return 0;
    case effGetProgram:
      return tiny->program;
    case effSetProgramName:
      // The 25 bytes include the terminating zero, so a name is cut after 24 characters. Only the
      // current program is renamed.
      std::snprintf(tiny->programNames[tiny->program], 25, "%s", text);
      return 0;
    case effGetProgramName:
      std::strcpy(text, tiny->programNames[tiny->program]);
      return 0;
    case effGetProgramNameIndexed:
      // A bad index returns 0 and leaves the caller's buffer untouched.
      if (index < 0 || index > 1) return 0;
      std::strcpy(text, tiny->programNames[index]);
      return 1;
    case effGetParamName:
      if (index >= 0 && index < 3) std::strcpy(text, kNames[index]);
      return 0;
    case effGetParamLabel:
      std::strcpy(text, index == 0 ? "dB" : "");
      return 0;
    case effGetParamDisplay:
      // At most eight characters and a zero are written; 0.5 becomes "0.500".
      if (index >= 0 && index < 3) std::snprintf(text, 9, "%.3f", tiny->params[index]);
      return 0;
    case effGetParameterProperties: {
      // Only parameter 1 describes itself, as a switch between 0 and 1; for the others the result
      // 0 means the structure was not filled in.
      if (index != 1) return 0;
      auto* props = static_cast<VstParameterProperties*>(ptr);
      props->flags = kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax;
      props->minInteger = 0;
      props->maxInteger = 1;
      return 1;
    }
    case effGetInputProperties:
    case effGetOutputProperties: {
      if (index < 0 || index > 1) return 0;
      auto* pin = static_cast<VstPinProperties*>(ptr);
      std::snprintf(pin->label, sizeof pin->label, "%s %d", opcode == effGetInputProperties ? "In" : "Out",
                    static_cast<int>(index + 1));
      pin->flags = kVstPinIsActive | kVstPinIsStereo;
      return 1;
    }
    case effProcessEvents: {
      auto* events = static_cast<VstEvents*>(ptr);
      for (VstInt32 i = 0; i < events->numEvents; ++i) {
        auto* midi = reinterpret_cast<VstMidiEvent*>(events->events[i]);
        // The list can mix event types, and the cast is meaningful only for MIDI, so the type is
        // checked before the MIDI bytes are read.
        if (midi->type != kVstMidiType) continue;
        const unsigned char status = static_cast<unsigned char>(midi->midiData[0]);
        // Masking off the low four bits accepts controller 7 on any channel: 0xB0 and 0xB5 both
        // pass. A value of 127 gives 1.0, and 64 gives about 0.504. The host is then told of the
        // new value.
        if ((status & 0xF0) == 0xB0 && midi->midiData[1] == 7) {
          tiny->params[0] = static_cast<float>(midi->midiData[2]) / 127.0f;
          tiny->host(effect, audioMasterAutomate, 0, 0, nullptr, tiny->params[0]);
        }
      }
      return 1;
    }
    case effCanBeAutomated:
      return index == 0 ? 1 : 0;
    case effGetEffectName:
      std::strcpy(text, "Tiny Gain");
      return 1;
    case effGetVendorString:
      std::strcpy(text, "Quelta tests");
      return 1;
    case effGetProductString: {
      // Exactly 64 bytes with the terminating zero.
      std::memset(text, 'p', 63);
      text[63] = '\0';
      return 1;
    }
    case effGetVendorVersion:
      return 7;
    case effGetVstVersion:
      return kVstVersion;
    case effGetPlugCategory:
      return kPlugCategEffect;
    case effCanDo: {
      if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
      if (std::strcmp(text, "sendVstMidiEvent") == 0)
        return tiny->host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0.0f) ? 1 : -1;
      return 0;
    }
    case effGetTailSize:
      return 1234;
    default:
      return 0;
  }
}

// Indices outside the array are ignored, but the value is stored as given, without clamping to
// 0..1.
void setParameter(AEffect* effect, VstInt32 index, float value) {
  if (index >= 0 && index < 3) self(effect)->params[index] = value;
}

float getParameter(AEffect* effect, VstInt32 index) {
  if (index >= 0 && index < 3) return self(effect)->params[index];
  return 0.0f;
}

// Asks the host for its pin state and tempo on each block, then applies one gain to the whole
// block. A parameter of 0.5 gives a factor of 1.0.
void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
  Tiny* tiny = self(effect);
  // The pin query returns 0 for a connected pin. When input 1 is not connected, inputs[1] is never
  // read and the left channel feeds both outputs.
  const bool input1 = tiny->host(effect, audioMasterPinConnected, 1, 0, nullptr, 0.0f) == 0;
  auto* time = reinterpret_cast<VstTimeInfo*>(tiny->host(effect, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f));
  // A tempo of 120 is stored as 0.12. If the host supplies no time record, the previous value
  // stays.
  if (time) tiny->params[2] = static_cast<float>(time->tempo / 1000.0);
  const float gain = tiny->params[0] * 2.0f;
  for (VstInt32 i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, so a host may pass the same buffers
    // for input and output.
    const float left = inputs[0][i];
    const float right = input1 ? inputs[1][i] : left;
    outputs[0][i] = left * gain;
    outputs[1][i] = right * gain;
  }
}

}  // namespace

#ifdef TINY_NO_ENTRY
#define TINY_ENTRY_NAME createTinyEffect  // exported under a name no host looks for
#else
#define TINY_ENTRY_NAME VSTPluginMain
#endif

extern "C" __attribute__((visibility("default"))) AEffect* TINY_ENTRY_NAME(audioMasterCallback host) {
  // No record exists yet, so the version is asked with a null effect. An answer of 0 refuses
  // creation before anything is allocated.
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#ifdef TINY_BAD_MAGIC
  static Tiny unusable;  // no host can close this record, so it is not allocated
  Tiny* tiny = &unusable;
#else
  Tiny* tiny = new Tiny;
#endif
  tiny->host = host;
  AEffect& r = tiny->record;
#ifdef TINY_BAD_MAGIC
  r.magic = vstFourCC('N', 'o', 'p', 'e');
#else
  r.magic = kEffectMagic;
#endif
  r.dispatcher = dispatch;
  r.setParameter = setParameter;
  r.getParameter = getParameter;
  r.processReplacing = processReplacing;
  r.numPrograms = 2;
  r.numParams = 3;
#ifdef TINY_ABSURD_COUNTS
  // Only the claim in the record changes; processReplacing still uses at most two inputs.
  r.numInputs = 100000;
#else
  r.numInputs = 2;
#endif
  r.numOutputs = 2;
  r.flags = effFlagsCanReplacing;
  r.uniqueID = vstFourCC('T', 'i', 'n', 'y');
  r.version = 3;
  // This link must be in place before the host uses the record, because dispatch, the parameter
  // functions and processReplacing all reach their state through it.
  r.object = tiny;
  // A call during creation, before the host has the record.
  host(&r, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
  return &r;
}
