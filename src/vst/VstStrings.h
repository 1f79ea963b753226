#pragma once
// Text helpers for parameter displays and the fixed-size text buffers of the
// plug-in interface.

#include <cstddef>

// Copies at most maxLen characters of src and a terminating zero into dst
// (dst holds maxLen + 1 bytes). Null pointers are ignored.
void copyText(char* dst, const char* src, std::size_t maxLen);

// "-oo" for gain <= 0, else 20·log10(gain) through float2string.
void dB2string(float gain, char* text, int maxLen);
// Eight characters in all: sign, integer digits, point and as many fraction
// digits as fit, fraction digits cut rather than rounded ("1.000000",
// "12.04119", "-6.02059"). Magnitudes beyond eight digits read "Huge!".
void float2string(float value, char* text, int maxLen);
// The whole number in decimal.
void int2string(int value, char* text, int maxLen);
