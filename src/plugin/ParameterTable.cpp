/*
 * Holds the fixed names and labels of the sound parameters and answers the host's question about
 * how a parameter steps.
 */
#include "ParameterTable.h"

#include <cstring>

// Indexed directly by parameter number, so the order of the rows must follow the parameter
// numbering.
const SoundParameterInfo kSoundParameters[18] = {
    {"Input", "dB"},  {"Output", "dB"}, {"Mix", "%"},    {"DlyTime", "ms"},  {"Dlyx2", " "},
    {"DlyInv", " "},  {"Fbck", "dB"},   {"HiCut", " "},  {"FbInv", " "},     {"ManVCO", "X"},
    {"Depth", "%"},   {"Waveform", ""}, {"Rate", "Hz"},  {"RptInf", " "},    {"Power", " "},
    {"Dly<>Clk", " "}, {"Num", " "},    {"Den", " "},
};

bool fillParameterProperties(int index, VstParameterProperties& properties) {
  // The record is cleared first, so every field not set here reads as zero to the host.
  auto integerRange = [&](VstInt32 flags, VstInt32 minimum, VstInt32 maximum) {
    std::memset(&properties, 0, sizeof properties);
    properties.flags = flags;
    properties.minInteger = minimum;
    properties.maxInteger = maximum;
    properties.stepInteger = 1;
  };
  switch (index) {
    case kDlyTime:
      std::memset(&properties, 0, sizeof properties);
      properties.flags = kVstParameterUsesFloatStep;
      // DlyTime is stepped as a fraction of the 0..1 range, unlike the others, which are given
      // whole-number ranges.
      properties.stepFloat = 1.0f / 6401.0f;
      return true;
    case kDlyx2:
    case kDlyInv:
    case kHiCut:
    case kFbInv:
    case kRptInf:
    case kPower:
    case kDlyClk:
      integerRange(kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep, 0, 1);
      properties.largeStepInteger = 1;
      return true;
    case kNum:
      integerRange(0, 1, 5);
      return true;
    case kDen:
      integerRange(0, 1, 13);
      return true;
    // The record stays untouched here, since clearing happens inside the handled cases.
    default:
      return false;
  }
}
