#pragma once
// The 18 sound parameters: their numbers, the start value of each in the
// engine, in a program and in the first factory program, and the constants
// their mapping is made of. The one table the engine, the programs, the
// tools and the bench take them from.

namespace quelta {

enum Parameter : int {
  kInput, kOutput, kMix, kDlyTime, kDlyx2, kDlyInv, kFbck, kHiCut, kFbInv,
  kManVCO, kDepth, kWaveform, kRate, kRptInf, kPower, kDlyClk, kNum, kDen,
};
constexpr int kNumParameters = 18;

// Start values. The three columns differ on purpose:
// - the engine's fields start as a freshly made engine holds them, before the
//   effect applies any program: every switch at its "off" value 0 and power
//   at 0.5, which already reads as on (the switches step at 0.5);
// - a program made before anything is stored in it ("init") holds power 1.0,
//   the plain "on";
// - the factory programs keep the values they were saved with, switches at
//   0.25 (off) and 0.75 (on), as their table in the presets room shows.
// A delay time of 0.62496096 is 2000 ms (0.62496096 * kMaxDelayMs).
constexpr float kEngineStartValues[kNumParameters] = {
    0.5f, 0.5f, 0.5f, 0.62496096f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.5f, 0.0f, 0.5f, 0.0f,        0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
constexpr float kProgramStartValues[kNumParameters] = {
    0.5f, 0.5f, 0.5f, 0.62496096f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.5f, 0.0f, 0.5f, 0.0f,        0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
constexpr float kFactoryProgram0[kNumParameters] = {
    0.5f, 0.5f, 0.5f, 0.624961f, 0.25f, 0.25f, 0.0f,  0.25f, 0.25f,
    0.5f, 0.0f, 0.5f, 0.0f,      0.25f, 0.75f, 0.25f, 0.1f,  0.038462f};

// The delay time parameter spans 0 .. kMaxDelayMs.
constexpr float kMaxDelayMs = 3200.0f;
// A synced delay is num / den of a 4/4 bar: 4 beats of 60000 ms per minute,
// num * kBarMsAtOneBpm / (den * tempo) milliseconds.
constexpr float kBarMsAtOneBpm = 240000.0f;
// The tempo: the editor's value 0..1 times kMaxTempo, never below kMinTempo;
// host tempos are limited to the same range.
constexpr float kMinTempo = 40.0f;
constexpr float kMaxTempo = 400.0f;
constexpr float kStartTempo = 120.0f;
// The note fractions of the synced delay.
constexpr int kNumNumerators = 5;
constexpr int kNumDenominators = 13;
constexpr float kNumerators[kNumNumerators] = {1.0f, 3.0f, 5.0f, 7.0f, 9.0f};
constexpr float kDenominators[kNumDenominators] = {1.0f,  2.0f,  3.0f,  4.0f,  6.0f,
                                                   8.0f,  12.0f, 16.0f, 24.0f, 32.0f,
                                                   48.0f, 64.0f, 96.0f};

}  // namespace quelta
