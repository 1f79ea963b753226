/*
 * Defines the constant bank of start programs, the first copied from an engine table and the
 * others written out. Values are matched to sound parameters by position alone, so the seventh
 * value of "wiper", 0.9975, belongs to Fbck, parameter 6. A row with too few values still compiles
 * and gets zeros at its end, so adding or moving a parameter means editing every row. The same
 * holds for a missing row, which would leave a null name. CProgram stores at most 24 characters of
 * a name and limits values to 0..1, and the rows here keep within both.
 */
#include "FactoryBank.h"

namespace {

// The first program's values are the engine's table of them.
constexpr FactoryProgram fromTable(const char* name, const float (&values)[kNumSoundParams]) {
  // Only the pointer to the name is stored, so the text must live as long as the bank does, as a
  // string literal does. The values start at zero and are filled in below.
  FactoryProgram program{name, {}};
  // An array member cannot be initialised from another array, hence the copy by element. The
  // parameter is a reference to an array of exactly kNumSoundParams floats, so a table of another
  // length does not compile.
  for (int i = 0; i < kNumSoundParams; ++i) program.values[i] = values[i];
  return program;
}

}  // namespace

// Columns: Input Output Mix DlyTime Dlyx2 DlyInv Fbck HiCut FbInv ManVCO Depth Waveform Rate RptInf
// Power Dly<>Clk Num Den.
const FactoryProgram kFactoryBank[kNumPrograms] = {
    fromTable("*init", quelta::kFactoryProgram0),
    {"wiper", {0.6f, 0.3885f, 0.5f, 0.000344f, 0.25f, 0.75f, 0.9975f, 0.75f, 0.25f, 0.5f, 0.5965f, 0.f, 0.f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"8th fast tape", {0.5f, 0.5f, 0.324497f, 0.000094f, 0.25f, 0.25f, 0.404367f, 0.25f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.75f, 0.1f, 0.423077f}},
    {"didgee", {0.5f, 0.5f, 0.5f, 0.002531f, 0.25f, 0.75f, 0.9515f, 0.75f, 0.75f, 0.1895f, 0.f, 0.5f, 0.514f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"dotted 8th slow tape", {0.604228f, 0.423066f, 0.407912f, 0.00007f, 0.75f, 0.25f, 0.565557f, 0.75f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.75f, 0.3f, 0.730769f}},
    {"light flanger", {0.5f, 0.5f, 0.490091f, 0.000344f, 0.25f, 0.75f, 0.f, 0.25f, 0.25f, 0.761633f, 0.811078f, 0.f, 0.138538f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"wow tape", {0.622706f, 0.479528f, 0.459736f, 0.053856f, 0.25f, 0.25f, 0.53191f, 0.75f, 0.25f, 0.5f, 0.1f, 0.31f, 0.5f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"16th downsampled", {0.5f, 0.5f, 0.4f, 0.000094f, 0.25f, 0.25f, 0.48f, 0.25f, 0.25f, 1.f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.75f, 0.1f, 0.653846f}},
    {"doubler", {0.5f, 0.584263f, 0.404367f, 0.002481f, 0.75f, 0.25f, 0.f, 0.25f, 0.25f, 0.5f, 0.486754f, 0.436657f, 0.098389f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"running up", {0.5f, 0.5f, 0.324497f, 0.000094f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.75f, 0.5f, 0.f, 0.25f, 0.75f, 0.75f, 0.1f, 0.423077f}},
    {"deep flanger", {0.5f, 0.5f, 0.490091f, 0.000344f, 0.25f, 0.75f, 0.921294f, 0.25f, 0.75f, 0.761633f, 0.811078f, 0.f, 0.138538f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"lezlie", {0.5f, 0.523482f, 0.5f, 0.000344f, 0.25f, 0.25f, 0.431722f, 0.75f, 0.25f, 0.840741f, 0.633435f, 0.133435f, 0.964954f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"fourforty fast", {0.622706f, 0.479528f, 0.379736f, 0.053856f, 0.25f, 0.25f, 0.53191f, 0.75f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"vocoder", {0.5f, 0.474248f, 0.5f, 0.002143f, 0.25f, 0.75f, 0.869564f, 0.25f, 0.75f, 0.5f, 0.150375f, 0.5f, 0.932633f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"fourforty slow", {0.624045f, 0.436143f, 0.379736f, 0.053756f, 0.75f, 0.25f, 0.398243f, 0.75f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"driven crazy", {0.891268f, 0.343935f, 0.973056f, 0.000344f, 0.25f, 0.25f, 0.f, 0.25f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.25f, 0.1f, 0.038462f}},
    {"16th slapback", {0.604228f, 0.5f, 0.407912f, 0.019531f, 0.75f, 0.25f, 0.f, 0.75f, 0.25f, 0.5f, 0.f, 0.5f, 0.f, 0.25f, 0.75f, 0.75f, 0.1f, 0.730769f}},
};
