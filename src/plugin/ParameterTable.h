#pragma once
// Names, labels and host properties of the 18 sound parameters: the one table
// the host texts come from.

#include "Parameters.h"
#include "VstAbi.h"

// The parameter numbers are the engine's.
using SoundParameter = quelta::Parameter;
using enum quelta::Parameter;

struct SoundParameterInfo {
  const char* name;
  const char* label;
};

extern const SoundParameterInfo kSoundParameters[18];

// Writes the host's parameter-properties record for index; false (and nothing
// written) for the parameters that have none.
bool fillParameterProperties(int index, VstParameterProperties& properties);
