/*
 * Declares the state and the steps of a delay engine in one struct with no private members, so a
 * test can read or set any of it directly. Settings enter through setParameter, audio through
 * process, and getMonitorState hands its results back through reference arguments. Between calls
 * everything lives in the fields: filter histories, smoothed values, sweep and clock phases, and
 * the left and right delay memories. The field defaults describe an engine at 44100 Hz and tempo
 * 120 whose delay pointers are null until they are placed.
 */
#pragma once
// A plain, single-threaded float implementation of the delay engine, written
// step by step without any of the engine's optimisations: every field read
// where it is used, every sample through the full sweep, the ring and the
// delay memory through pointers. The optimised DelayEngine must match it bit
// for bit. It carries the same guards against bad input.

#include <optional>
#include <vector>

struct ReferenceEngine {
  // Two past inputs and two past outputs of one second-order filter stage. The coefficients are
  // not kept here: lpfA1 to lpfB2 serve all four sections, so a cutoff change reaches left and
  // right together.
  struct Section {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  ReferenceEngine();
  void setParameter(int index, float value);
  void resetClockMode();
  void resume(float hostSampleRate);
  void suspend();
  void process(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
               std::optional<double> hostTempo, std::optional<double> hostPpqPos);
  void getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs,
                       bool& cycleFlag);
  void setTempoFromEditor(float value);

  // Helpers, in the order a sample needs them.
  void configureSampleRate();
  void placeReadPositions();
  void setInputFilterCutoff(float frequency);
  void updateSyncedDelay();
  void resetEngine();
  float runSection(Section& s, float u, float storedInput);
  // The index i is taken by reference, so what one call leaves in it is what the next call starts
  // from, while j and e stay the caller's own.
  void sample(const float* inL, const float* inR, float* outL, float* outR, int j, int e, int& i);

  float monitorPhase = 0.0f;
  float tempo = 120.0f;
  float denormalOffset = 1e-10f;
  float smoothCoef = 0, smoothCoefInv = 0;
  float inputValue = 0.5f, outputValue = 0.5f, mixValue = 0.5f, delayTimeValue = 0.62496096f;
  float manVcoValue = 0.5f, feedbackValue = 0, hiCutValue = 0, waveformValue = 0.5f;
  float rateValue = 0, depthValue = 0, fbInvValue = 0, dlyInvValue = 0, rptInfValue = 0;
  float dlyx2Value = 0, clockModeValue = 0, numValue = 0, denValue = 0;
  int numIndex = 0, denIndex = 0, dlyx2On = 0, fbInvOn = 0, dlyInvOn = 0, rptInfOn = 0;
  int clockModeOn = 0, powerOn = 1;
  float delayMs = 2000.0f;
  int sampleRateInt = 44100;
  float sampleRate = 44100.0f;
  int bufferFrames = 0;
  float hiCutCoef = 0, hiCutCoefInv = 0, envCoef = 0, envCoefInv = 0;
  float powerValue = 0.5f, syncedDelayValue = 0;
  float inputGainTarget = 1, outputGainTarget = 1, vcoBase = 1, delaySamples = 0;
  float inputGain = 1, outputGain = 1, mixSmoothed = 0.5f, feedbackSmoothed = 0,
        depthSmoothed = 0;
  float inHistoryL[4] = {}, inHistoryR[4] = {};
  Section lpfL1, lpfL2;
  float lpfA1 = 0, lpfA2 = 0, lpfB0 = 0, lpfB1 = 0, lpfB2 = 0;
  std::vector<float> memoryL, memoryR;
  // Raw pointers stay with the buffers they were set to, so a copied engine would still point into
  // the memory of the one it was copied from.
  float *delayStartL = nullptr, *delayEndL = nullptr, *writePosL = nullptr, *readPosL = nullptr;
  float levelRingL[16] = {};
  float *levelRingEndL = nullptr, *levelPosL = nullptr;
  float lastPhase = 0, peakLevel = 0;
  bool peakResetRequest = false, nearBoundary = false;
  float dryGain = 0, wetGain = 0, clockFactor = 1;
  int squareWave = 1;
  float levelSumL = 0, periodicWeight = 0, envWeight = 1, rateHz = 0.1f, lfoPeriod = 441000.0f;
  // The phase step in radians for one sample. At 0.1 Hz and 44100 Hz a turn lasts 44100 / 0.1 =
  // 441000 samples, the default of lfoPeriod, and 2 pi / 441000 gives 1.4247586e-5.
  float lfoIncrement = 1.4247586e-5f, lfoPhase = 0, lfoValue = 0, hiCutStateL = 0;
  int hiCutOn = 0;
  float fbSign = 1, dlySign = 1, clockRate = 1, clockPeriod = 1, envModulation = 0,
        envState = 0;
  float clockPhase = 0, feedbackL = 0;
  int levelWindow = 4;
  bool repeatEngaged = false;
  float fadeGrowth = 0, fadePos = 1.0f;
  int boundaryWindow = 0;
  bool cycleIndicator = false, cycleIndicatorClear = false;
  int fadeWindow = 0;
  bool delayChanged = false;
  float beatPosition = 0;
  float outHistoryL[4] = {}, outHistoryR[4] = {};
  Section lpfR1, lpfR2;
  float *delayStartR = nullptr, *delayEndR = nullptr, *writePosR = nullptr, *readPosR = nullptr;
  float levelRingR[16] = {};
  float *levelRingEndR = nullptr, *levelPosR = nullptr;
  float levelSumR = 0, hiCutStateR = 0, feedbackR = 0;
};
