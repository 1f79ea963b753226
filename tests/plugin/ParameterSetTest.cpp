/*
 * Drives a Vantry effect directly, without loading the module, against a host that records the
 * calls it receives. The fixture builds a new host and effect for each of its tests, and the
 * effect starts on factory program zero. Values go in through setParameter or a program load and
 * are read back as the live value, the display text and the value stored in the program. These can
 * differ: the effect may refuse or limit a value, and a refused one still stays in the program.
 * Program loads are checked by the order of the recorded host calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ParameterTable.h"
#include "RecordingHost.h"
#include "Vantry.h"

namespace {

class VantryTest : public ::testing::Test {
 protected:
  RecordingHost host;
  // Declared after host, so it is built later and destroyed earlier. The effect already calls the
  // host while it is being constructed, so this order matters.
  std::unique_ptr<Vantry> effect{new Vantry(RecordingHost::callback)};

  std::string display(int index) {
    char text[64];
    effect->getParameterDisplay(index, text);
    return text;
  }
  // Reads the text back from the effect, so a limited or refused value appears as the effect holds
  // it, not as it was passed.
  std::string displayAt(int index, float value) {
    effect->setParameter(index, value);
    return display(index);
  }
};

TEST_F(VantryTest, Identity) {
  AEffect* e = effect->getAeffect();
  EXPECT_EQ(e->magic, kEffectMagic);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numPrograms, 1);
  // Indices 0 to 17 are the sound parameters; 18 to 35 are their CC# counterparts in the same
  // order.
  EXPECT_EQ(e->numParams, 36);
  EXPECT_EQ(e->uniqueID, vstFourCC('Q', 'L', 'T', 'A'));
  EXPECT_TRUE(e->flags & effFlagsCanReplacing);
  EXPECT_FALSE(e->flags & effFlagsProgramChunks);
  EXPECT_FALSE(e->flags & effFlagsCanDoubleReplacing);
  char text[80];
  // The filler exposes writes past the limit: 63 characters plus the terminator use bytes 0 to 63,
  // so byte 64 must still be x.
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(effect->getProductString(text));
  EXPECT_EQ(std::strlen(text), 63u);
  EXPECT_EQ(text[64], 'x');
  EXPECT_EQ(std::string(text), std::string(kProductString).substr(0, 63));
  effect->getVendorString(text);
  EXPECT_STREQ(text, "Vantry-audio");
  effect->getEffectName(text);
  EXPECT_STREQ(text, "Corvane Quelta");
  EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0), 2400);
  EXPECT_EQ(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategUnknown);
  EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 35, 0, nullptr, 0), 1);
  // Zero here means that the effect does not take parameter values as text.
  EXPECT_EQ(e->dispatcher(e, effString2Parameter, 3, 0, text, 0), 0);
  EXPECT_EQ(e->dispatcher(e, 9999, 0, 0, nullptr, 0), 0) << "unknown opcodes answer 0";
  // Null text pointers from a host are ignored.
  for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName, effSetProgramName,
                          effGetEffectName, effGetVendorString, effGetProductString, effGetProgramNameIndexed,
                          effGetParameterProperties, effGetInputProperties, effCanDo, effProcessEvents})
    EXPECT_EQ(e->dispatcher(e, opcode, 0, 0, nullptr, 0), 0) << opcode;
}

TEST_F(VantryTest, StartsWithFactoryProgramZero) {
  for (int p = 0; p < kNumSoundParams; ++p) EXPECT_EQ(effect->getParameter(p), kFactoryBank[0].values[p]) << p;
  EXPECT_EQ(display(kDlyTime), "2000");
  EXPECT_EQ(display(kDlyClk), "dly");
}

TEST_F(VantryTest, NamesAndLabels) {
  char text[64];
  const char* names[18] = {"Input", "Output", "Mix",   "DlyTime", "Dlyx2",  "DlyInv", "Fbck",     "HiCut", "FbInv",
                           "ManVCO", "Depth", "Waveform", "Rate", "RptInf", "Power", "Dly<>Clk", "Num",   "Den"};
  // Waveform has an empty label while the switches have a single space, and the exact comparison
  // keeps the two apart. Parameters from 13 on share the space, so the table stops at 12.
  const char* labels[13] = {"dB", "dB", "%", "ms", " ", " ", "dB", " ", " ", "X", "%", "", "Hz"};
  for (int p = 0; p < 18; ++p) {
    effect->getParameterName(p, text);
    EXPECT_STREQ(text, names[p]);
    effect->getParameterName(18 + p, text);
    EXPECT_EQ(std::string(text), std::string("CC# ") + names[p]);
    effect->getParameterLabel(p, text);
    EXPECT_STREQ(text, p < 13 ? labels[p] : " ") << p;
    effect->getParameterLabel(18 + p, text);
    EXPECT_STREQ(text, " ");
  }
  // Out-of-range indices give an empty name but a one-space label. The CC# parameters have a name
  // and a label, yet index 20 shows an empty display.
  effect->getParameterName(36, text);
  EXPECT_STREQ(text, "");
  effect->getParameterName(-1, text);
  EXPECT_STREQ(text, "");
  effect->getParameterLabel(99, text);
  EXPECT_STREQ(text, " ");
  effect->getParameterDisplay(20, text);
  EXPECT_STREQ(text, "");
}

struct DisplayCase {
  int index;
  float value;
  const char* text;
};

TEST_F(VantryTest, DisplayTexts) {
  // Decimal texts are cut to eight characters, not rounded: 20 * log10(4) = 12.0411998 dB shows as
  // 12.04119, and as -12.0411 when the sign takes a place. Waveform 0.25 and 0.75 lie midway
  // between neighbouring shapes, hence 50 and 50, with a different separator in each half.
  const DisplayCase cases[] = {
      {kInput, 0.5f, "0.000000"},  {kInput, 1.0f, "12.04119"}, {kInput, 0.0f, "-oo"},
      {kOutput, 0.25f, "-12.0411"}, {kMix, 0.0f, "dry"},        {kMix, 1.0f, "wet"},
      {kMix, 0.25f, "dry:75 - 25:wet"}, {kDlyTime, 0.5f, "1600"}, {kDlyTime, 1.5f, "3200"},
      {kDlyx2, 0.5f, "on"},         {kDlyx2, 0.49f, "off"},     {kDlyInv, 1.0f, "on"},
      {kFbck, 0.0f, "-oo"},         {kFbck, 1.0f, "0.000000"},  {kHiCut, 0.75f, "on"},
      {kFbInv, 0.0f, "off"},        {kManVCO, 0.0f, "0.500000"}, {kManVCO, 1.0f, "1.500000"},
      {kDepth, 0.5f, "50"},         {kDepth, 1.0f, "100"},      {kWaveform, 0.0f, "sin"},
      {kWaveform, 0.5f, "env"},     {kWaveform, 1.0f, "sqr"},   {kWaveform, 0.75f, "env:50 <> 50:sqr"},
      {kWaveform, 0.25f, "sin:50 - 50:env"}, {kRate, 0.0f, "0.100000"}, {kRate, 1.0f, "10.00000"},
      {kRptInf, 0.0f, "off"},       {kPower, 0.0f, "off"},      {kPower, 1.0f, "on"},
      {kNum, 0.99f, "9"},           {kNum, 0.0f, "1"},          {kDen, 1.0f, "96"},
      {kDen, 0.25f, "4"},
  };
  // All rows share one effect, so earlier values stay set. The DlyTime rows depend on the clock
  // being off, and no row turns it on.
  for (const DisplayCase& c : cases) EXPECT_EQ(displayAt(c.index, c.value), c.text) << c.index << " at " << c.value;
}

TEST_F(VantryTest, ParameterProperties) {
  VstParameterProperties properties;
  ASSERT_TRUE(effect->getParameterProperties(kDlyTime, &properties));
  EXPECT_EQ(properties.flags, kVstParameterUsesFloatStep);
  // About half a millisecond on the 3200 ms scale: 0.000156 * 3200 is roughly 0.5.
  EXPECT_EQ(properties.stepFloat, 0.00015622559f);
  for (int p : {kDlyx2, kDlyInv, kHiCut, kFbInv, kRptInf, kPower, kDlyClk}) {
    ASSERT_TRUE(effect->getParameterProperties(p, &properties)) << p;
    EXPECT_EQ(properties.flags, kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep);
    EXPECT_EQ(properties.minInteger, 0);
    EXPECT_EQ(properties.maxInteger, 1);
    EXPECT_EQ(properties.stepInteger, 1);
    EXPECT_EQ(properties.largeStepInteger, 1);
  }
  ASSERT_TRUE(effect->getParameterProperties(kNum, &properties));
  // The call succeeds and fills in the integer range, but sets no flag to announce it.
  EXPECT_EQ(properties.flags, 0);
  EXPECT_EQ(properties.maxInteger, 5);
  ASSERT_TRUE(effect->getParameterProperties(kDen, &properties));
  EXPECT_EQ(properties.minInteger, 1);
  EXPECT_EQ(properties.maxInteger, 13);
  for (int p : {0, 1, 2, 6, 9, 10, 11, 12, 18, 35, 36, -1}) {
    // Refilled on each pass, so a write during any refused call shows up as a changed byte.
    std::memset(&properties, 0x5a, sizeof properties);
    EXPECT_FALSE(effect->getParameterProperties(p, &properties)) << p;
    EXPECT_EQ(static_cast<unsigned char>(properties.label[0]), 0x5a) << "nothing written for " << p;
  }
}

TEST_F(VantryTest, DelayTimeClampAndRefusals) {
  effect->setParameter(kDlyTime, 1.5f);
  EXPECT_EQ(effect->getParameter(kDlyTime), 1.0f);
  EXPECT_EQ(display(kDlyTime), "3200");

  // Clock mode: Num 1, Den 4 at tempo 120 gives 500 ms and refuses DlyTime.
  effect->setParameter(kNum, 0.0f);
  effect->setParameter(kDen, 0.25f);
  // A whole note lasts 2000 ms at tempo 120, and a quarter of it is 500 ms.
  effect->setParameter(kDlyClk, 1.0f);
  EXPECT_EQ(display(kDlyTime), "500");
  // The live value follows the clock on the normal delay scale: 500 / 3200 = 0.15625.
  EXPECT_EQ(effect->getParameter(kDlyTime), 0.15625f);
  effect->setParameter(kDlyTime, 0.9f);
  EXPECT_EQ(display(kDlyTime), "500");
  EXPECT_EQ(effect->getParameter(kDlyTime), 0.15625f);
  EXPECT_EQ(effect->getProgramAt(0)->getValue(kDlyTime), 0.9f) << "the program keeps a refused value";
}

TEST_F(VantryTest, BadHostValuesAreLimitedAndNaNIgnored) {
  effect->setParameter(kDlyTime, -0.5f);
  EXPECT_EQ(effect->getParameter(kDlyTime), 0.0f);
  EXPECT_EQ(display(kDlyTime), "0");
  // Infinity counts as a value above the range and is limited to 1.0. NaN has no nearest limit, so
  // it must leave both the live and the stored 1.0 alone.
  effect->setParameter(kFbck, INFINITY);
  EXPECT_EQ(effect->getParameter(kFbck), 1.0f);
  effect->setParameter(kFbck, NAN);
  EXPECT_EQ(effect->getParameter(kFbck), 1.0f);
  EXPECT_EQ(effect->getProgramAt(0)->getValue(kFbck), 1.0f);
  // Indices outside 0 to 35 are ignored on writing and read as 0.0.
  effect->setParameter(-4, 0.5f);
  effect->setParameter(36, 0.5f);
  EXPECT_EQ(effect->getParameter(36), 0.0f);
}

TEST_F(VantryTest, DepthAfterManVcoFollowsAtOnce) {
  effect->setParameter(kManVCO, 0.0f);
  effect->setParameter(kDepth, 0.0f);
  int effectiveMs, nominalMs;
  float phase, peak;
  bool cycle;
  effect->setParameter(kDlyTime, 0.625f);  // 2000 ms
  effect->getMonitorState(phase, peak, effectiveMs, nominalMs, cycle);
  EXPECT_EQ(nominalMs, 2000);
  EXPECT_EQ(effectiveMs, 1000) << "vcoBase 0.5";
  // Only Depth changes and no audio is processed in between, so the setter itself must refresh the
  // factor: 2000 * 0.5 = 1000 becomes 2000 * 1.0 = 2000, while the nominal time stays put.
  effect->setParameter(kDepth, 1.0f);
  effect->getMonitorState(phase, peak, effectiveMs, nominalMs, cycle);
  EXPECT_EQ(effectiveMs, 2000) << "vcoBase 1.0";
}

TEST_F(VantryTest, SelectProgramSendsCompleteGesturesInOrder) {
  // Store the clock switch on in program 2 (already on in the factory bank: 0.75).
  host.calls.clear();
  effect->selectProgram(2);
  const auto gestures = host.callsOf({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit});
  ASSERT_EQ(gestures.size(), 19u * 4u);
  // First parameter 15 at 0.0, then 0..17 in ascending order.
  auto expectGesture = [&](size_t at, int parameter, float reported, float requested) {
    EXPECT_EQ(gestures[at].opcode, audioMasterBeginEdit);
    EXPECT_EQ(gestures[at].index, parameter);
    EXPECT_EQ(gestures[at + 1].opcode, audioMasterAutomate);
    EXPECT_EQ(gestures[at + 1].index, parameter);
    EXPECT_EQ(gestures[at + 1].opt, reported);
    EXPECT_EQ(gestures[at + 2].opcode, audioMasterAutomate);
    EXPECT_EQ(gestures[at + 2].opt, requested);
    EXPECT_EQ(gestures[at + 3].opcode, audioMasterEndEdit);
    EXPECT_EQ(gestures[at + 3].index, parameter);
  };
  // Clock mode refuses DlyTime, so a load turns the clock off first. Parameter 3 is then accepted,
  // and parameter 15 gets its stored value when its own turn comes.
  expectGesture(0, kDlyClk, 0.0f, 0.0f);
  for (int p = 0; p < 18; ++p) {
    const float value = kFactoryBank[2].values[p];
    // Skips the four leading calls: parameter 3, for instance, occupies calls 16 to 19.
    expectGesture(4 + 4 * p, p, value, value);
  }
  EXPECT_EQ(host.callsOf({audioMasterUpdateDisplay}).size(), 1u);
  EXPECT_EQ(effect->getCurrentProgram(), 2);
  // Loading must not write back into the program. The temporary 0.0 for the clock would otherwise
  // replace the stored 0.75.
  for (int p = 0; p < 18; ++p) EXPECT_EQ(effect->getProgramAt(2)->getValue(p), kFactoryBank[2].values[p]);
  EXPECT_EQ(display(kDlyClk), "clk");
}

TEST_F(VantryTest, RptInfAndClockStoredTogetherEngageRepeatWithClockOff) {
  CProgram* program = effect->getProgramAt(6);
  // setValue edits only the stored program; the live effect changes when selectProgram runs.
  program->setValue(kRptInf, 1.0f);
  program->setValue(kDlyClk, 1.0f);
  effect->selectProgram(6);
  EXPECT_EQ(display(kRptInf), "on");
  EXPECT_EQ(display(kDlyClk), "dly") << "parameter 15 comes after 13 and is refused";
  // The refusal affects the live switch only, so the program keeps the combination it was given.
  EXPECT_EQ(effect->getProgramAt(6)->getValue(kDlyClk), 1.0f);
}

TEST_F(VantryTest, ChangesOutsideAProgramLoadAreStoredInTheProgram) {
  effect->setParameter(kMix, 0.3f);
  EXPECT_EQ(effect->getProgramAt(0)->getValue(kMix), 0.3f);
}

// Uses its own host because the fixture would already have built an effect before the version
// could be set to 0. A null callback is turned down in the same way, with a null result.
TEST(VantryEntry, VersionZeroHostGetsNoPlugin) {
  RecordingHost host;
  host.version = 0;
  EXPECT_EQ(createEffectInstance(RecordingHost::callback), nullptr);
  EXPECT_EQ(createEffectInstance(nullptr), nullptr);
}

}  // namespace
