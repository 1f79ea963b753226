/*
 * Checks the number formatting and bounded copying of VstStrings.h against exact expected text.
 * The float and gain cases go through small wrappers that supply a 64-byte buffer and return a
 * std::string, so that comparisons look at content and not at pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VstStrings.h"

namespace {

std::string fromFloat(float value) {
  char text[64];
  float2string(value, text, 12);
  return text;
}

std::string fromGain(float gain) {
  char text[64];
  dB2string(gain, text, 12);
  return text;
}

struct FloatCase {
  float value;
  const char* text;
};

TEST(VstStrings, Float2StringKeepsEightCharactersAndCutsDigits) {
  // Digits are cut, not rounded, and sign and point count towards the eight characters: -6.0205999
  // gives "-6.02059". With seven integer digits only the point still fits, and 1e9 is replaced by
  // a word.
  const FloatCase cases[] = {
      {1.0f, "1.000000"},    {0.0f, "0.000000"},   {0.1f, "0.100000"},     {10.0f, "10.00000"},
      {1.5f, "1.500000"},    {0.999999f, "0.999998"}, {-6.0205999f, "-6.02059"}, {12345.678f, "12345.67"},
      {1234567.0f, "1234567."}, {-0.5f, "-0.50000"}, {1e9f, "Huge!"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(fromFloat(c.value), c.text) << c.value;
}

TEST(VstStrings, Db2StringOfGains) {
  EXPECT_EQ(fromGain(1.0f), "0.000000");
  EXPECT_EQ(fromGain(4.0f), "12.04119");
  EXPECT_EQ(fromGain(0.0f), "-oo");
  EXPECT_EQ(fromGain(-1.0f), "-oo");
  EXPECT_EQ(fromGain(0.5f), "-6.02059");
}

TEST(VstStrings, Int2String) {
  char text[16];
  int2string(2000, text, 12);
  EXPECT_STREQ(text, "2000");
  int2string(-12, text, 12);
  EXPECT_STREQ(text, "-12");
}

TEST(VstStrings, CopyTextNeverWritesPastItsLimit) {
  char text[8];
  std::memset(text, 'x', sizeof text);
  copyText(text, "a long name", 4);
  // The limit counts characters without the terminating zero: four are copied, the zero lands at
  // index 4, and index 5 must keep its fill byte.
  EXPECT_STREQ(text, "a lo");
  EXPECT_EQ(text[5], 'x');
  copyText(text, nullptr, 4);
  EXPECT_STREQ(text, "");
}

}  // namespace
