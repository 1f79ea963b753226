/*
 * Connects the host's calls to the delay engine, the preset layer and the editor. A parameter
 * change passes through the preset layer, which remembers it in the current program, then to the
 * engine, which applies it, and last to the editor, which shows it. Values and display texts are
 * read back from the engine, so the host sees what is in force even where a request was refused.
 * Selecting a program sends its stored values down the same path, with a shared loading flag that
 * keeps them from being written back.
 */
#include "Vantry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Editor.h"
#include "ParameterTable.h"
#include "VstStrings.h"

const char* const kEffectName = "Corvane Quelta";
const char* const kVendorString = "Vantry-audio";
const char* const kProductString = "Corvane Quelta - the echoes of the past, the sound of the future!";

namespace {

// Host text buffers: the longest name is 12 characters, the longest display 15.
constexpr std::size_t kTextLimit = 63;

using quelta::kDenominators;
using quelta::kNumerators;

// Text is built in a local buffer and copied out once at the end, so an index without a case
// yields an empty string.
void formatDisplay(int index, const DelayEngine::DisplayValues& v, char* text) {
  char buffer[32] = "";
  auto onOff = [&](bool on) { std::snprintf(buffer, sizeof buffer, "%s", on ? "on" : "off"); };
  switch (index) {
    case kInput: dB2string(v.inputGainTarget, buffer, 12); break;
    case kOutput: dB2string(v.outputGainTarget, buffer, 12); break;
    case kMix: {
      // Truncation decides the words at the ends: a mix of 0.25 gives 75 and "dry:75 - 25:wet",
      // while 0.995 leaves about 0.5, which becomes 0 and reads "wet". The wet share is taken as
      // 100 minus dry so that both always add up to 100.
      const int dry = static_cast<int>((1.0 - static_cast<double>(v.mixValue)) * 100.0);
      if (dry == 100)
        std::snprintf(buffer, sizeof buffer, "dry");
      else if (dry == 0)
        std::snprintf(buffer, sizeof buffer, "wet");
      else
        std::snprintf(buffer, sizeof buffer, "dry:%d - %d:wet", dry, 100 - dry);
      break;
    }
    // Adding 0.5 before the cast rounds to the nearest millisecond: 349.6 becomes 350.
    case kDlyTime: int2string(static_cast<int>(static_cast<double>(v.delayMs) + 0.5), buffer, 12); break;
    case kDlyx2: onOff(v.dlyx2On); break;
    case kDlyInv: onOff(v.dlyInvOn); break;
    case kFbck: dB2string(v.feedbackValue, buffer, 12); break;
    case kHiCut: onOff(v.hiCutOn); break;
    case kFbInv: onOff(v.fbInvOn); break;
    case kManVCO: float2string(v.manVcoValue + 0.5f, buffer, 12); break;
    case kDepth: int2string(static_cast<int>(static_cast<double>(v.depthValue) * 100.0), buffer, 12); break;
    case kWaveform: {
      const double w = v.waveformValue;
      // Each half of the range is a blend of its own, and scaling by 200 makes each half span 100
      // percent. A value of 0.25 gives b = 50 and "sin:50 - 50:env"; 0.75 gives b = 150 and
      // "env:50 <> 50:sqr".
      const double b = w * 200.0;
      if (w <= 0.0)
        std::snprintf(buffer, sizeof buffer, "sin");
      else if (w < 0.5)
        std::snprintf(buffer, sizeof buffer, "sin:%d - %d:env", static_cast<int>(100.0 - b), static_cast<int>(b));
      else if (w == 0.5)
        std::snprintf(buffer, sizeof buffer, "env");
      else if (w < 1.0)
        std::snprintf(buffer, sizeof buffer, "env:%d <> %d:sqr", static_cast<int>(200.0 - b),
                      static_cast<int>(b - 100.0));
      else
        std::snprintf(buffer, sizeof buffer, "sqr");
      break;
    }
    case kRate: float2string(v.rateHz, buffer, 12); break;
    case kRptInf: onOff(v.rptInfOn); break;
    case kPower: onOff(v.powerOn); break;
    case kDlyClk: std::snprintf(buffer, sizeof buffer, "%s", v.clockModeOn ? "clk" : "dly"); break;
    case kNum: std::snprintf(buffer, sizeof buffer, "%1.0f", static_cast<double>(kNumerators[v.numIndex])); break;
    case kDen: std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(kDenominators[v.denIndex])); break;
    default: break;
  }
  copyText(text, buffer, kTextLimit);
}

// Index 0 is left and any other index is right, so callers check the range first. Index 0 with
// "In" gives the label "Quelta In L" and the short label "InL".
void fillPin(VstInt32 index, const char* direction, VstPinProperties& properties) {
  std::memset(&properties, 0, sizeof properties);
  std::snprintf(properties.label, sizeof properties.label, "Quelta %s %s", direction, index == 0 ? "L" : "R");
  std::snprintf(properties.shortLabel, sizeof properties.shortLabel, "%s%s", direction, index == 0 ? "L" : "R");
  properties.flags = kVstPinIsActive | kVstPinIsStereo;
  properties.arrangementType = kSpeakerArrStereo;
}

}  // namespace

Vantry::Vantry(audioMasterCallback audioMaster) : CPresetSystemEffect(audioMaster) {
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(kUniqueId);
  canProcessReplacing();
  // The engine member holds its start values, its delay memory for 44100 Hz and a clear state.
  // The editor loads the default bank, if one is registered, before program 0 is selected.
  guiEditor = new Editor(this, this);
  setEditor(guiEditor);
  // This has to run in this constructor's body and not in the base's: here the virtual calls reach
  // this class, so the program's values arrive at the engine and the editor. During the base
  // constructor neither member exists yet.
  selectProgram(0);
}

Vantry::~Vantry() {
  // The editor goes while the effect is still whole: an open window's close
  // ends its gestures through the effect, and the browser unhooks itself from
  // the preset layer.
  Editor* closing = guiEditor;
  // Cleared before the window closes, so that a parameter change made while closing still reaches
  // the engine but is no longer passed to the editor.
  guiEditor = nullptr;
  if (closing != nullptr && closing->isOpen()) closing->close();
  setEditor(nullptr);
}

void Vantry::setParameter(VstInt32 index, float value) {
  // Indices past the sound parameters are the controller assignments. They skip the clamp and the
  // engine and go to the preset layer and the editor.
  const bool sound = index >= 0 && index < kNumSoundParams;
  if (sound) {
    // Host values outside 0..1 never reach the engine; NaN changes nothing.
    if (std::isnan(value)) return;
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  }
  // While a program loads, its values are already in the program. Skipping the preset layer also
  // keeps the load from counting as the user's parameter change, which would set the learn target
  // or end forgetting.
  if (!loadingProgram.load(std::memory_order_relaxed)) CPresetSystemEffect::setParameter(index, value);
  if (sound) engine.setParameter(index, value);
  // Stores a request only: this may be the audio thread.
  if (guiEditor != nullptr) guiEditor->setParameter(index, value);
}

float Vantry::getParameter(VstInt32 index) {
  if (index >= 0 && index < kNumSoundParams) return engine.getParameter(index);
  return CPresetSystemEffect::getParameter(index);
}

void Vantry::selectProgram(VstInt32 index) {
  // Clock mode is reset before the base class sends the program's values, because the delay time
  // among them may be refused while it is on.
  engine.resetClockMode();
  CPresetSystemEffect::selectProgram(index);
}

void Vantry::suspend() { engine.suspend(); }

void Vantry::resume() {
  CPresetSystemEffect::resume();
  // The sample rate is read anew at each resume, so a rate changed while the effect was suspended
  // reaches the engine here.
  engine.resume(getSampleRate());
}

void Vantry::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  const float* inL = inputs[0];
  // A mono source feeds both sides: without a connected right input the left one is used twice.
  const float* inR = isInputConnected(1) && inputs[1] ? inputs[1] : inL;
  float* outL = outputs[0];
  // Null tells the engine that there is no right output to write.
  float* outR = isOutputConnected(1) ? outputs[1] : nullptr;
  if (!inL || !outL) return;

  // These stay empty when the host returns no time information, so the engine can tell a missing
  // value from a zero. Each field is copied before the next query, as both queries may return the
  // same record.
  std::optional<double> tempo, ppqPos;
  if (const VstTimeInfo* info = getTimeInfo(kVstTempoValid)) tempo = info->tempo;
  if (const VstTimeInfo* info = getTimeInfo(kVstPpqPosValid)) ppqPos = info->ppqPos;
  engine.process(inL, inR, outL, outR, sampleFrames, tempo, ppqPos);
}

void Vantry::getParameterLabel(VstInt32 index, char* label) {
  // Parameters after kRate are switches and note values without a unit; they get a blank, as do
  // controller assignments and unknown indices.
  copyText(label, index >= 0 && index <= kRate ? kSoundParameters[index].label : " ", kTextLimit);
}

void Vantry::getParameterDisplay(VstInt32 index, char* text) {
  if (index >= 0 && index < kNumSoundParams)
    formatDisplay(index, engine.displayValues(), text);
  else
    copyText(text, "", kTextLimit);
}

void Vantry::getParameterName(VstInt32 index, char* text) {
  char buffer[32] = "";
  // The assignments repeat the sound parameters in the same order, offset by their count: index 18
  // + 6 takes row 6 and reads "CC# Fbck".
  if (index >= 0 && index < kNumSoundParams)
    std::snprintf(buffer, sizeof buffer, "%s", kSoundParameters[index].name);
  else if (index >= kNumSoundParams && index < kNumHostParams)
    std::snprintf(buffer, sizeof buffer, "CC# %s", kSoundParameters[index - kNumSoundParams].name);
  copyText(text, buffer, kTextLimit);
}

bool Vantry::getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
  return properties && fillParameterProperties(index, *properties);
}

bool Vantry::getInputProperties(VstInt32 index, VstPinProperties* properties) {
  if (!properties || index < 0 || index > 1) return false;
  fillPin(index, "In", *properties);
  return true;
}

bool Vantry::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
  if (!properties || index < 0 || index > 1) return false;
  fillPin(index, "Out", *properties);
  return true;
}

bool Vantry::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
  // One or two channels are accepted on either side, and nothing is stored: processReplacing works
  // out mono or stereo from the pin connections on each block.
  auto fits = [](const VstSpeakerArrangement* a) { return a && a->numChannels >= 1 && a->numChannels <= 2; };
  return fits(input) && fits(output);
}

bool Vantry::getEffectName(char* name) {
  copyText(name, kEffectName, kVstMaxEffectNameLen - 1);
  return true;
}

bool Vantry::getVendorString(char* text) {
  copyText(text, kVendorString, kVstMaxVendorStrLen - 1);
  return true;
}

bool Vantry::getProductString(char* text) {
  copyText(text, kProductString, kVstMaxProductStrLen - 1);
  return true;
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  // The version is asked with a null effect because none exists yet, and before construction so
  // that a refusal leaves nothing to clean up.
  if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  return new Vantry(audioMaster);
}
