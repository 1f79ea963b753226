#pragma once
// Names, labels and host properties of the 18 sound parameters: the one table
// the host texts come from.

#include "VstAbi.h"

enum SoundParameter : int {
  kInput, kOutput, kMix, kDlyTime, kDlyx2, kDlyInv, kFbck, kHiCut, kFbInv,
  kManVCO, kDepth, kWaveform, kRate, kRptInf, kPower, kDlyClk, kNum, kDen,
};

struct SoundParameterInfo {
  const char* name;
  const char* label;
};

extern const SoundParameterInfo kSoundParameters[18];

// Writes the host's parameter-properties record for index; false (and nothing
// written) for the parameters that have none.
bool fillParameterProperties(int index, VstParameterProperties& properties);
