/*
 * Turns numbers into short display texts. The formatters pass a literal or a local buffer to
 * copyText, the one function here that writes to the caller's memory, and dB2string reaches it
 * through float2string for positive gains. maxLen is cast to an unsigned size, so it must not be
 * negative.
 */
#include "VstStrings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void copyText(char* dst, const char* src, std::size_t maxLen) {
  // Only a null dst ends the call. A null src leaves n at 0 and writes an empty string.
  if (!dst) return;
  std::size_t n = 0;
  if (src) {
    while (n < maxLen && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = '\0';
}

void dB2string(float gain, char* text, int maxLen) {
  if (gain <= 0.0f)
    copyText(text, "-oo", static_cast<std::size_t>(maxLen));
  else
    float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(gain))), text, maxLen);
}

void float2string(float value, char* text, int maxLen) {
  constexpr int kWidth = 8;
  const double v = std::fabs(static_cast<double>(value));
  const bool negative = value < 0.0f;
  // A minus sign costs one place, hence the lower limit for negatives. NaN and infinity end here
  // too.
  if (!std::isfinite(v) || v >= (negative ? 1e7 : 1e8)) {
    copyText(text, "Huge!", static_cast<std::size_t>(maxLen));
    return;
  }
  char buffer[32];
  const double whole = std::floor(v);
  int length = std::snprintf(buffer, sizeof buffer, "%s%.0f.", negative ? "-" : "", whole);
  // Fraction digits that still fit, cut toward zero.
  for (double fraction = v - whole; length < kWidth; ++length) {
    // Each round moves the next digit in front of the point: 0.0411 gives 0, then 4, then 1.
    fraction *= 10.0;
    const double digit = std::floor(fraction);
    buffer[length] = static_cast<char>('0' + static_cast<int>(digit));
    fraction -= digit;
  }
  buffer[length] = '\0';
  copyText(text, buffer, static_cast<std::size_t>(maxLen));
}

void int2string(int value, char* text, int maxLen) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  copyText(text, buffer, static_cast<std::size_t>(maxLen));
}
