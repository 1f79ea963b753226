/*
 * Builds a table of controller texts at compile time and looks entries up by index or by a display
 * value. The value functions share the same 130 steps, so the value made for an entry leads back
 * to that entry. The returned pointers refer to constant static storage: callers never free them,
 * and lookups from several threads need no lock.
 */
#include "ControllerNames.h"

#include <array>
#include <cmath>

#include "CPresetSystemEffect.h"

namespace {

struct NamedController {
  int number;
  const char* name;
};

// Numbers without an entry here keep their generated text. Each name needs at most 15 characters,
// so that a zero remains in its 16-byte slot.
constexpr NamedController kNamedControllers[] = {
    {0, "bank sel MSB"},   {1, "modulation"},    {2, "breath"},        {4, "foot"},          {5, "portamento"},
    {6, "data ent MSB"},   {7, "main volume"},   {8, "balance"},       {10, "pan"},          {11, "expression"},
    {16, "gen purp 1"},    {17, "gen purp 2"},   {18, "gen purp 3"},   {19, "gen purp 4"},   {32, "bank sel LSB"},
    {33, "modul. LSB"},    {34, "breath LSB"},   {36, "foot LSB"},     {37, "porta LSB"},    {38, "data ent LSB"},
    {39, "main vol LSB"},  {40, "balance LSB"},  {42, "pan LSB"},      {43, "express. LSB"}, {64, "sustain"},
    {65, "porta on/off"},  {66, "sostenuto"},    {67, "soft pedal"},   {68, "legato FS"},    {69, "hold 2"},
    {70, "sound var"},     {71, "harmonic"},     {72, "release time"}, {73, "attack time"},  {74, "brightness"},
    {80, "gen purp 5"},    {81, "gen purp 6"},   {82, "gen purp 7"},   {83, "gen purp 8"},   {84, "porta ctrl"},
    {91, "ext FX"},        {92, "tremolo"},      {93, "chorus"},       {94, "detune"},       {95, "phaser"},
    {96, "data incr"},     {97, "data decr"},    {98, "NRPN LSB"},     {99, "NRPN MSB"},     {100, "RPN LSB"},
    {101, "RPN MSB"},      {120, "all snd off"}, {121, "reset ctrl"},  {122, "local ctrl"},  {123, "all note off"},
    {124, "omni off"},     {125, "omni on"},     {126, "mono mode on"}, {127, "poly mode on"},
};

using NameText = std::array<char, 16>;

// Built at compile time: the named controllers, "control <n>" for the rest.
constexpr std::array<NameText, kNumControllerNames> makeTable() {
  std::array<NameText, kNumControllerNames> table{};
  for (int n = 0; n < kNumControllers; ++n) {
    NameText text{};
    const char prefix[] = "control ";
    int length = 0;
    for (; prefix[length]; ++length) text[length] = prefix[length];
    // Leading zeros are left out: 7 gives "control 7", while 102 gives the digits 1, 102 / 10 % 10
    // = 0 and 2, so "control 102".
    if (n >= 100) text[length++] = static_cast<char>('0' + n / 100);
    if (n >= 10) text[length++] = static_cast<char>('0' + n / 10 % 10);
    text[length] = static_cast<char>('0' + n % 10);
    table[n] = text;
  }
  // This has to run after the loop above, which fills all 128 controller slots and would overwrite
  // the names.
  for (const NamedController& named : kNamedControllers) {
    NameText text{};
    for (int i = 0; named.name[i]; ++i) text[i] = named.name[i];
    table[named.number] = text;
  }
  const char notAssigned[] = "not assigned";
  // Only slot 128 is written; slot 129 keeps the zeros from the table's initialisation and
  // therefore reads as the empty text.
  for (int i = 0; notAssigned[i]; ++i) table[kControllerNameNotAssigned][i] = notAssigned[i];
  return table;
}

constexpr std::array<NameText, kNumControllerNames> kControllerNames = makeTable();

}  // namespace

const char* getControllerName(int index) {
  if (index < 0 || index >= kNumControllerNames) return "";
  return kControllerNames[index].data();
}

const char* controllerNameForValue(float value) {
  // NaN is answered before the step calculation, since converting it to an integer has no defined
  // result.
  if (std::isnan(value)) return getControllerName(kControllerNameNone);
  // For example 0.5 * 130 = 65 selects "porta on/off", and 1.0 is held at step 129, the empty
  // text.
  return getControllerName(stepIndex(value, kNumControllerNames));
}

// The half step puts the value mid-step, away from rounding at the edges: entry 64 gives 64.5 /
// 130, about 0.496, which converts back to 64.
float controllerDisplayValue(int index) { return stepValue(index, kNumControllerNames); }
