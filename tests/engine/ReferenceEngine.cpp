/*
 * Computes a modulated stereo delay one sample at a time, as plain scalar code whose state can be
 * compared with the engine's. process() prepares tempo and cycle position for a block, then calls
 * sample() per frame: input gain, two low-pass sections, added feedback, level-dependent gain, a
 * delay line stepped by a variable-rate clock, and the output mix. setParameter() stores targets
 * and flags that sample() smooths or consumes. The delay changes either by moving the read
 * position or by the clock period, which sets how fast the line steps. The steps in sample()
 * depend on their order, since later ones read what earlier ones updated.
 */
#include "ReferenceEngine.h"

#include <cmath>

namespace {

const float kPi = 3.1415927410125732f;
const float kTwoPi = 6.2831854820251465f;
// Indexed by numIndex and denIndex; the sizes 5 and 13 must match the stepIndex() calls in
// setParameter().
const float kNum[5] = {1, 3, 5, 7, 9};
const float kDen[13] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};

// Values far smaller than 1e-18 are lost in the rounding of the sum and come back as 0, so
// decaying filter state cannot linger at subnormal levels. Ordinary signal values pass unchanged.
// Needs strict float arithmetic: a compiler allowed to reorder would cancel both steps.
float flush(float v) {
  float t = v + 1e-18f;
  return t - 1e-18f;
}

// Splits 0 to 1 into n equal steps. The upper limit catches value 1, which would give n: with n =
// 5, 0.4 gives 2 and 1.0 gives 4 instead of 5.
int stepIndex(float value, int n) {
  int i = (int)(value * (float)n);
  return i < n - 1 ? i : n - 1;
}

// Guards shared with the engine.
// Input samples: NaN, infinities, magnitudes above 1e15, subnormal numbers
// and zeros of either sign count as +0.
float guardInput(float v) {
  const float m = std::fabs(v);
  return std::isfinite(v) && m <= 1e15f && m >= 1.17549435e-38f ? v : 0.0f;
}
// Casting a NaN or an out-of-range float to int is undefined, so both are caught first. The limit
// of 2^30 also leaves room for counting on from the result, as process() and sample() do.
int guardTruncate(float v) {
  if (std::isnan(v)) return 0;
  if (v < -1073741824.0f) return -1073741824;
  if (v > 1073741824.0f) return 1073741824;
  return (int)v;
}
// Keeps clockRate = 1 / period between 1/4096 and 4096. This rules out a division by zero and
// bounds the number of clock steps that sample() runs per sample.
float guardPeriod(float p) {
  if (std::isnan(p) || p < 1.0f / 4096.0f) return 1.0f / 4096.0f;
  if (p > 4096.0f) return 4096.0f;
  return p;
}

// Cubic through four neighbours that moves from p[1] at s = 0 to p[2] at s = 1; p[0] and p[3] only
// shape the slopes.
float interpolate(const float* p, float s) {
  float c1 = p[2] - p[0];
  float c2 = 2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3];
  float c3 = p[3] - 3.0f * p[2] + 3.0f * p[1] - p[0];
  float s2 = s * s;
  float s3 = s2 * s;
  float sum = 2.0f * p[1] + c1 * s;
  sum = sum + c2 * s2;
  sum = sum + c3 * s3;
  return 0.5f * sum;
}

// Index 0 is the oldest value and index 3 the newest.
void shift(float* h, float v) {
  h[0] = h[1];
  h[1] = h[2];
  h[2] = h[3];
  h[3] = v;
}

}  // namespace

ReferenceEngine::ReferenceEngine() {
  smoothCoef = (float)std::exp(-(double)0.004274275619536638f);
  smoothCoefInv = 1.0f - smoothCoef;
  // 3.2 s is the longest delay, 3200 ms. The extra frame lets the read position lie a full 141120
  // frames behind the write position without both falling on the same slot.
  bufferFrames = 1 + (int)(44100.0f * 3.2f);
  memoryL.assign(bufferFrames, 0.0f);
  memoryR.assign(bufferFrames, 0.0f);
  delayStartL = memoryL.data();
  delayEndL = delayStartL + bufferFrames;
  delayStartR = memoryR.data();
  delayEndR = delayStartR + bufferFrames;
  writePosL = delayStartL;
  writePosR = delayStartR;
  levelWindow = 4;
  levelRingEndL = levelRingL + 4;
  levelRingEndR = levelRingR + 4;
  levelPosL = levelRingL;
  levelPosR = levelRingR;
  delaySamples = 44100.0f * 2000.0f / 1000.0f;
  placeReadPositions();
  fadeWindow = 44100 * 50 / 1000;
  // Growth per clock step that takes fadePos from 0.001 to 1 in fadeWindow steps: about 1.00314
  // for 2205 steps.
  fadeGrowth = (float)std::pow(0.001, (double)(-1.0f / (float)fadeWindow));
  boundaryWindow = 44100 / 50;
  hiCutCoef = (float)std::exp(-25132.741928100586 / 44100.0);
  hiCutCoefInv = 1.0f - hiCutCoef;
  envCoef = (float)std::exp(-62.831854820251465 / 44100.0);
  envCoefInv = 1.0f - envCoef;
  setInputFilterCutoff(14000.0f);
  resetEngine();
}

// Puts the read positions delaySamples behind the write positions, which stay where they are. As n
// is at most bufferFrames - 1, one wrap is enough: writing at offset 0 with a delay of 88200 in
// 141121 frames reads at offset 52921.
void ReferenceEngine::placeReadPositions() {
  int n = (int)delaySamples;
  if (n > bufferFrames - 1) n = bufferFrames - 1;
  readPosL = writePosL - n;
  if (readPosL < delayStartL) readPosL += bufferFrames;
  readPosR = writePosR - n;
  if (readPosR < delayStartR) readPosR += bufferFrames;
}

// Second-order Butterworth low-pass by the bilinear transform, with gain 1 at 0 Hz. It reads
// sampleRate, so that has to be current before the call. Both sections of both channels share
// these coefficients.
void ReferenceEngine::setInputFilterCutoff(float frequency) {
  float C = 1.0f / std::tan(frequency * kPi / sampleRate);
  float r = std::sqrt(2.0f);
  float C2 = C * C;
  float A = C2 + r * C + 1.0f;
  lpfA1 = -2.0f * (C2 - 1.0f) / A;
  lpfA2 = (C2 - r * C + 1.0f) / A;
  lpfB0 = 1.0f / A;
  lpfB1 = 2.0f / A;
  lpfB2 = 1.0f / A;
}

// Assigning the buffers can move their storage, so all pointers into them are set again right
// after. sampleRate comes first because the delay length, the sweep and the filter are derived
// from it.
void ReferenceEngine::configureSampleRate() {
  sampleRate = (float)sampleRateInt;
  float fs = sampleRate;
  smoothCoef = (float)std::exp(-188.4955644607544 / (double)fs);
  smoothCoefInv = 1.0f - smoothCoef;
  bufferFrames = 1 + (int)(fs * 3.2f);
  memoryL.assign(bufferFrames, 0.0f);
  memoryR.assign(bufferFrames, 0.0f);
  delayStartL = memoryL.data();
  delayEndL = delayStartL + bufferFrames;
  delayStartR = memoryR.data();
  delayEndR = delayStartR + bufferFrames;
  writePosL = delayStartL;
  writePosR = delayStartR;
  delaySamples = delayMs * fs / 1000.0f;
  placeReadPositions();
  lfoPeriod = fs / rateHz;
  lfoIncrement = kTwoPi / lfoPeriod;
  delayChanged = false;
  fadeWindow = sampleRateInt * 50 / 1000;
  fadeGrowth = (float)std::pow(0.001, (double)(-1.0f / (float)fadeWindow));
  boundaryWindow = sampleRateInt / 50;
  hiCutCoef = (float)std::exp(-25132.741928100586 / (double)fs);
  hiCutCoefInv = 1.0f - hiCutCoef;
  envCoef = (float)std::exp(-62.831854820251465 / (double)fs);
  envCoefInv = 1.0f - envCoef;
  int r = sampleRateInt;
  // The window grows with the rate: 4 samples at 48000 Hz, 8 at 96000 and 16 at 192000, which is
  // the full ring.
  levelWindow = r <= 25000 ? 2 : (r <= 50000 ? 4 : (r <= 100000 ? 8 : 16));
  levelRingEndL = levelRingL + levelWindow;
  levelRingEndR = levelRingR + levelWindow;
  levelPosL = levelRingL;
  levelPosR = levelRingR;
  // At low rates the cutoff scales with fs to stay below half the rate: 22050 Hz gives 7000 Hz
  // instead of 14000.
  float cutoff;
  if (dlyx2On)
    cutoff = fs > 30000.0f ? 6000.0f : fs * 6.0f / 44.099998474121094f;
  else
    cutoff = fs > 30000.0f ? 14000.0f : fs * 14.0f / 44.099998474121094f;
  setInputFilterCutoff(cutoff);
}

void ReferenceEngine::resume(float hostSampleRate) {
  beatPosition = 0.0f;
  int r;
  // Tested before the cast, which is undefined for NaN or values beyond int. Rates outside 5000 to
  // 200000 fall back to 44100 as well.
  if (!std::isfinite(hostSampleRate) || std::fabs(hostSampleRate) > 1e9f)
    r = 44100;
  else
    r = (int)hostSampleRate;
  if (r < 5000 || r > 200000) r = 44100;
  if (r != sampleRateInt) {
    sampleRateInt = r;
    configureSampleRate();
  }
  resetEngine();
}

// Jumps the smoothed values to their targets and applies a pending delay change at once, so the
// next run starts without a glide.
void ReferenceEngine::suspend() {
  inputGain = inputGainTarget;
  outputGain = outputGainTarget;
  mixSmoothed = mixValue;
  feedbackSmoothed = feedbackValue;
  depthSmoothed = depthValue;
  fadePos = 0.001f;
  delaySamples = sampleRate * delayMs / 1000.0f;
  placeReadPositions();
  delayChanged = false;
  resetEngine();
}

// Clears the signal history, sweep and clock phase. The buffer positions, envState, clockRate and
// smoothed values keep what they had.
void ReferenceEngine::resetEngine() {
  levelSumL = levelSumR = 0;
  cycleIndicator = cycleIndicatorClear = false;
  for (float* p = delayStartL; p != delayEndL; ++p) *p = 0;
  for (float* p = delayStartR; p != delayEndR; ++p) *p = 0;
  for (int k = 0; k < 4; ++k) inHistoryL[k] = inHistoryR[k] = outHistoryL[k] = outHistoryR[k] = 0;
  hiCutStateL = hiCutStateR = feedbackL = feedbackR = 0;
  envModulation = lfoValue = lfoPhase = clockPhase = 0;
  for (int k = 0; k < 16; ++k) levelRingL[k] = levelRingR[k] = 0;
  lpfL1 = lpfL2 = lpfR1 = lpfR2 = Section{};
  nearBoundary = false;
  peakLevel = 0;
  lastPhase = 0;
}

void ReferenceEngine::resetClockMode() {
  clockModeValue = 0;
  clockModeOn = 0;
  delayChanged = false;
}

void ReferenceEngine::updateSyncedDelay() {
  // Length in ms of a note of kNum/kDen at this tempo, 240000 / tempo being a whole note. 1/4 at
  // 120 gives 500 ms and a value of 0.15625; 1/1 at 40 would need 6000 ms and is capped at 3200.
  float x = kNum[numIndex] * 240000.0f / (kDen[denIndex] * tempo);
  syncedDelayValue = x / 3200.0f;
  if (syncedDelayValue > 1.0f) syncedDelayValue = 1.0f;
  // An infinite repeat keeps its current delay; only syncedDelayValue is updated.
  if (rptInfOn) return;
  delayTimeValue = syncedDelayValue;
  delayMs = 3200.0f * syncedDelayValue;
  delayChanged = true;
}

void ReferenceEngine::setParameter(int index, float value) {
  // A NaN would fail both comparisons below and slip through the clamp.
  if (std::isnan(value)) return;
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  switch (index) {
    // Square law with gain 1 at value 0.5 and gain 4 at value 1.
    case 0: inputValue = value; inputGainTarget = value * value * 4.0f; break;
    case 1: outputValue = value; outputGainTarget = value * value * 4.0f; break;
    case 2: mixValue = value; break;
    case 3: {
      if (clockModeOn) break;
      float v = value < 1.0f ? value : 1.0f;
      if (rptInfOn) break;
      delayTimeValue = v;
      delayMs = v * 3200.0f;
      delayChanged = true;
      break;
    }
    case 4: {
      dlyx2Value = value;
      dlyx2On = stepIndex(value, 2);
      float cutoff;
      if (dlyx2On) {
        // A doubled clock period steps the line half as often, which doubles the delay without
        // touching the buffer positions.
        clockFactor = 2.0f;
        cutoff = sampleRate > 28000.0f ? 6000.0f : sampleRate * 6.0f / 44.099998474121094f;
      } else {
        clockFactor = 1.0f;
        cutoff = sampleRate > 28000.0f ? 14000.0f : sampleRate * 14.0f / 44.099998474121094f;
      }
      setInputFilterCutoff(cutoff);
      clockPeriod = vcoBase * clockFactor;
      break;
    }
    case 5: dlyInvValue = value; dlyInvOn = stepIndex(value, 2); dlySign = dlyInvOn ? -1.0f : 1.0f; break;
    case 6: feedbackValue = value; break;
    case 7: hiCutValue = value; hiCutOn = stepIndex(value, 2); break;
    case 8: fbInvValue = value; fbInvOn = stepIndex(value, 2); fbSign = fbInvOn ? -1.0f : 1.0f; break;
    case 9:
      manVcoValue = value;
      // Moves the base period between 0.5 and 1.5 at depth 0; the range shrinks to exactly 1 at
      // depth 1. Case 10 repeats the formula because either value can change.
      vcoBase = (value - 0.5f) * (1.0f - depthValue) + 1.0f;
      clockPeriod = vcoBase * clockFactor;
      break;
    case 10:
      depthValue = value;
      vcoBase = (manVcoValue - 0.5f) * (1.0f - value) + 1.0f;
      clockPeriod = vcoBase * clockFactor;
      break;
    case 11:
      waveformValue = value;
      // Value 0 gives only the sine, 0.5 only the envelope and 1 only the square wave; between
      // them the two weights trade off.
      periodicWeight = std::fabs(value - 0.5f);
      envWeight = 1.0f - 2.0f * periodicWeight;
      squareWave = stepIndex(value, 2);
      break;
    case 12:
      rateValue = value;
      // Runs from 0.1 Hz at value 0 through 1 Hz at 0.5 to 10 Hz at 1.
      rateHz = std::pow(100.0f, value) * 0.1f;
      lfoPeriod = sampleRate / rateHz;
      lfoIncrement = kTwoPi / lfoPeriod;
      break;
    case 13:
      rptInfValue = value;
      fadePos = 0.001f;
      rptInfOn = stepIndex(value, 2);
      // Engages at once without clock mode. In clock mode sample() engages it at the next cycle
      // boundary.
      repeatEngaged = rptInfOn && !clockModeOn;
      break;
    case 14: powerValue = value; powerOn = stepIndex(value, 2); break;
    case 15:
      if (rptInfOn) break;
      clockModeValue = value;
      clockModeOn = stepIndex(value, 2);
      delayChanged = true;
      if (clockModeOn) updateSyncedDelay();
      break;
    case 16:
      numValue = value;
      numIndex = stepIndex(value, 5);
      if (clockModeOn) updateSyncedDelay();
      break;
    case 17:
      denValue = value;
      denIndex = stepIndex(value, 13);
      if (clockModeOn) updateSyncedDelay();
      break;
    default: break;
  }
}

// Reads for a display. The peak and the cycle flag are not cleared here but by requests that
// sample() carries out, so they cover the time since the last call. Halving peakLevel turns the
// sum of both channels into their mean.
void ReferenceEngine::getMonitorState(float& phase, float& peak, int& effectiveMs,
                                      int& nominalMs, bool& cycleFlag) {
  phase = monitorPhase;
  peak = peakLevel * 0.5f;
  peakResetRequest = true;
  effectiveMs = guardTruncate(clockPeriod * delayMs + 0.5f);
  nominalMs = guardTruncate(delayMs + 0.5f);
  cycleFlag = cycleIndicator;
  cycleIndicatorClear = true;
}

void ReferenceEngine::setTempoFromEditor(float value) {
  if (std::isnan(value)) return;
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  float old = tempo;
  // 0.3 gives 120; values below 0.1 end at the lower limit of 40.
  tempo = value * 400.0f;
  if (tempo < 40.0f) tempo = 40.0f;
  if (tempo != old) updateSyncedDelay();
}

// Returns the raw output but stores the flushed one. storedInput is what the section remembers as
// its input, which may differ from u: the second section computes with the raw output of the first
// and remembers its flushed y1.
float ReferenceEngine::runSection(Section& s, float u, float storedInput) {
  float y = lpfB0 * u + lpfB1 * s.x1 + lpfB2 * s.x2 - lpfA1 * s.y1 - lpfA2 * s.y2;
  s.x2 = s.x1;
  s.x1 = storedInput;
  s.y2 = s.y1;
  s.y1 = flush(y);
  return y;
}

void ReferenceEngine::process(const float* inL, const float* inR, float* outL, float* outR,
                              int sampleFrames, std::optional<double> hostTempo,
                              std::optional<double> hostPpqPos) {
  // Rebuilds the running sums from the ring in each block, so rounding errors from adding and
  // subtracting do not pile up.
  levelSumL = 0;
  levelSumR = 0;
  for (int k = 0; k < levelWindow; ++k) {
    levelSumL = levelSumL + levelRingL[k];
    levelSumR = levelSumR + levelRingR[k];
  }

  if (hostTempo && std::isfinite(*hostTempo)) {
    float old = tempo;
    double t = *hostTempo;
    if (t < 40.0) t = 40.0;
    if (t > 400.0) t = 400.0;
    tempo = (float)t;
    if (tempo < 40.0f) tempo = 40.0f;
    if (tempo > 400.0f) tempo = 400.0f;
    if (tempo != old && clockModeOn) updateSyncedDelay();
  }
  if (hostPpqPos && std::isfinite(*hostPpqPos) && std::fabs(*hostPpqPos) <= 1e9)
    beatPosition = (float)*hostPpqPos;
  else
    beatPosition = tempo * (float)sampleFrames / (sampleRate * 60.0f) + beatPosition;
  // d is the delay in beats, e the same in samples, and i the place within the current cycle. At
  // 120, 500 ms and 44100 Hz, d is 1 and e is 22050; beat 2.25 leaves 0.25, so i is 5512. A zero
  // delay skips the division.
  float d = tempo * delayMs / 60000.0f;
  int e = (int)(sampleRate * delayMs / 1000.0f);
  int i = 0;
  if (d != 0.0f) {
    float q = beatPosition / d;
    float whole = std::fabs(q) < 2147483648.0f ? (float)(int)q : std::trunc(q);
    float f = beatPosition - d * whole;
    i = guardTruncate(sampleRate * f * 60.0f / tempo);
  }

  for (int j = 0; j < sampleFrames; ++j) sample(inL, inR, outL, outR, j, e, i);

  if (i + 1 < boundaryWindow || i + 1 > e - boundaryWindow) cycleIndicator = true;
  monitorPhase = lastPhase;
}

void ReferenceEngine::sample(const float* inL, const float* inR, float* outL, float* outR, int j,
                             int e, int& i) {
  float a = smoothCoef, abar = smoothCoefInv, c = hiCutCoef, cbar = hiCutCoefInv;
  float inSampleL = guardInput(inL[j]);
  float inSampleR = guardInput(inR[j]);

  // 1, 2
  denormalOffset = -denormalOffset;
  float o = denormalOffset;
  float xL = inSampleL * inputGain + o;
  float xR = inSampleR * inputGain + o;
  // 3
  float yL1 = runSection(lpfL1, xL, xL);
  float fL = runSection(lpfL2, yL1, lpfL1.y1);
  float yR1 = runSection(lpfR1, xR, xR);
  float fR = runSection(lpfR2, yR1, lpfR1.y1);
  // 4
  float wL = fL + feedbackL;
  float wR = fR + feedbackR;
  // 5
  float aL = std::fabs(wL), aR = std::fabs(wR);
  // The slot still holds the value from levelWindow samples ago, so it must be subtracted before
  // it is overwritten below.
  levelSumL = (levelSumL + aL) - *levelPosL;
  levelSumR = (levelSumR + aR) - *levelPosR;
  *levelPosL = aL;
  *levelPosR = aR;
  ++levelPosL;
  ++levelPosR;
  if (levelPosL == levelRingEndL) {
    levelPosL = levelRingL;
    levelPosR = levelRingR;
  }
  float avgL = levelSumL / (float)levelWindow;
  float avgR = levelSumR / (float)levelWindow;
  // Both branches give 0.5 at an average of 2, so the curve has no jump. Average times gain never
  // exceeds 1: an average of 1 gives 0.75, an average of 4 gives 1.
  float gL = avgL > 2.0f ? 1.0f / avgL : 1.0f - 0.25f * avgL;
  float gR = avgR > 2.0f ? 1.0f / avgR : 1.0f - 0.25f * avgR;
  wL = wL * gL;
  wR = wR * gR;
  // 6
  float env_in = 0.5f * (gL * aL + gR * aR);
  if (peakResetRequest) {
    peakResetRequest = false;
    peakLevel = 0;
  }
  if (aL + aR > peakLevel) peakLevel = aL + aR;
  // 7
  float env = envState * envCoef + envCoefInv * env_in;
  envState = flush(env);
  float p = std::pow(env, 0.3f);
  envModulation = (p - 0.5f) * envWeight;
  // 8
  shift(inHistoryL, wL);
  shift(inHistoryR, wR);
  // 9
  inputGain = (inputGainTarget * abar + a * inputGain) + o;
  outputGain = (abar * outputGainTarget + a * outputGain) + o;
  mixSmoothed = (a * mixSmoothed + abar * mixValue) + o;
  feedbackSmoothed = abar * feedbackValue + a * feedbackSmoothed;
  // This value gets no offset o, so it snaps to 0 instead of decaying towards ever smaller
  // numbers.
  if (std::fabs(feedbackSmoothed) < 9.9999997e-6f) feedbackSmoothed = 0;
  depthSmoothed = (abar * depthValue + a * depthSmoothed) + o;
  // 10
  float wet = flush(mixSmoothed * outputGain);
  dryGain = outputGain - wet;
  wetGain = wet * dlySign;
  // 11: clock step
  float s = squareWave ? (lfoPhase <= 0 ? 1.0f : -1.0f) : -std::sin(lfoPhase);
  lfoPhase = lfoPhase + lfoIncrement;
  if (lfoPhase >= kPi) lfoPhase = lfoPhase - kTwoPi;
  lfoValue = periodicWeight * s;
  lastPhase = lfoPhase;
  float sum = lfoValue + envModulation;
  float scaled = sum * depthSmoothed + vcoBase;
  clockPeriod = guardPeriod(scaled * clockFactor);
  float prevRate = clockRate;
  clockRate = 1.0f / clockPeriod;
  // Converts the time left until the next step from the old rate to the new one, so a rate change
  // does not shift that step. With phase 0.5 and the rate going from 0.5 to 1, one sample is left,
  // t0 is 0 and the step falls at the sample's end.
  float t0 = 1.0f - (1.0f - clockPhase) * clockRate / prevRate;
  clockPhase = clockRate + t0;
  if (clockPhase >= 1.0f) {
    float u = 1.0f - t0;
    // One turn per clock step. u counts steps from the start of the sample, so u / clockRate is
    // the moment within it: at rate 4 and t0 = 0 the input is taken at 0.25, 0.5, 0.75 and 1.
    while (clockPhase >= 1.0f) {
      clockPhase = clockPhase - 1.0f;
      float t = u / clockRate;
      float vL = interpolate(inHistoryL, t);
      float vR = interpolate(inHistoryR, t);
      float rL = *readPosL, rR = *readPosR;
      // fadePos blends old and new content. Normally the input takes over from what the line held;
      // in a repeat the line's own output takes over, so the loop ends up rewriting itself
      // unchanged.
      if (!repeatEngaged) {
        *writePosL = (1.0f - fadePos) * rL + fadePos * vL;
        *writePosR = (1.0f - fadePos) * rR + fadePos * vR;
      } else {
        *writePosL = (1.0f - fadePos) * vL + fadePos * rL;
        *writePosR = (1.0f - fadePos) * vR + fadePos * rR;
      }
      fadePos = fadePos * fadeGrowth;
      if (fadePos > 1.0f) fadePos = 1.0f;
      // Reads the slot again after the write: with a delay of 0 both positions coincide and the
      // fresh value is wanted, not rL.
      shift(outHistoryL, *readPosL);
      shift(outHistoryR, *readPosR);
      ++readPosL;
      ++readPosR;
      // Testing the left position is enough, as both channels have equal lengths and offsets.
      if (readPosL == delayEndL) {
        readPosL = delayStartL;
        readPosR = delayStartR;
      }
      ++writePosL;
      ++writePosR;
      if (writePosL == delayEndL) {
        writePosL = delayStartL;
        writePosR = delayStartR;
      }
      u = u + 1.0f;
    }
  }
  float dL = interpolate(outHistoryL, clockPhase);
  float dR = interpolate(outHistoryR, clockPhase);
  // 12
  if (delaySamples < 3.0f && !repeatEngaged) {
    dL = wL;
    dR = wR;
  }
  // 13
  if (delayChanged) {
    // Handled after the line was read, so the new distance counts from the next sample on.
    delayChanged = false;
    delaySamples = sampleRate * delayMs / 1000.0f;
    placeReadPositions();
  }
  // 14
  if (hiCutOn) {
    // Filters only the feedback path, since the output below uses dL and dR. When off, the state
    // follows the signal, so switching on starts from the current level.
    hiCutStateR = dR * cbar + hiCutStateR * c;
    hiCutStateL = dL * cbar + hiCutStateL * c;
  } else {
    hiCutStateL = dL;
    hiCutStateR = dR;
  }
  hiCutStateL = flush(hiCutStateL);
  hiCutStateR = flush(hiCutStateR);
  // 15
  feedbackL = hiCutStateL;
  feedbackR = hiCutStateR;
  if (!repeatEngaged) {
    feedbackL = (feedbackL * feedbackSmoothed) * fbSign;
    feedbackR = (feedbackR * feedbackSmoothed) * fbSign;
  }
  // 16
  if (powerOn) {
    float yL = dryGain * xL + wetGain * dL;
    float yR = dryGain * xR + wetGain * dR;
    if (outR) {
      outL[j] = yL;
      outR[j] = yR;
    } else {
      outL[j] = 0.5f * (yL + yR);
    }
  } else if (outR) {
    outL[j] = inSampleL;
    outR[j] = inSampleR;
  } else {
    outL[j] = 0.5f * (inSampleL + inSampleR);
  }
  // 17
  i = i + 1;
  nearBoundary = (i < boundaryWindow) || (i > e - boundaryWindow);
  if (i >= e) {
    i = 0;
    // Carries out a repeat that was requested in clock mode, at the end of a cycle and with a
    // fresh fade.
    if (!repeatEngaged && rptInfOn) {
      repeatEngaged = true;
      fadePos = 0.001f;
    }
  }
  // The clear comes before the set, so a boundary at this very sample is not lost.
  if (cycleIndicatorClear) {
    cycleIndicatorClear = false;
    cycleIndicator = false;
  }
  if (nearBoundary) cycleIndicator = true;
}
