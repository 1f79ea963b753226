// The settings: parameter values and their mapping onto the engine's fields,
// the sample-rate constants and the anti-aliasing filter's coefficients.

#include <cmath>

#include "EngineBlock.h"

using namespace quelta;

namespace {

// The float nearest 44.1, the reference rate in kHz. Dividing by it makes a cut-off given in kHz
// scale with a rate in Hz: 22050 * 14 / 44.1 is 7000 Hz.
constexpr float kFortyFourPointOne = 44.099998474121094f;
// The anti-aliasing cut-off: 14 kHz, 6 kHz with the doubled delay; at low
// sample rates the same fraction of the rate as at 44.1 kHz.
constexpr float kCutoffHz = 14000.0f, kDoubledCutoffHz = 6000.0f;
constexpr float kCutoffKHz = 14.0f, kDoubledCutoffKHz = 6.0f;
// The rate's cut-off scaling starts below this in the sample-rate
// configuration, and below kSwitchScaleFrom when parameter kDlyx2 switches.
constexpr float kConfigureScaleFrom = 30000.0f, kSwitchScaleFrom = 28000.0f;
// Pole frequencies of the smoothers (30 Hz), the high cut (4 kHz) and the
// envelope follower (10 Hz), as 2 pi f.
constexpr double kSmoothPole = 188.4955644607544;
constexpr double kHiCutPole = 25132.741928100586;
constexpr double kEnvelopePole = 62.831854820251465;
// The fade window is 50 ms, the boundary window a fiftieth of a second.
constexpr int kFadeMs = 50, kBoundaryDivisor = 50;
// The fade spans a factor of 1000 (60 dB) over the fade window.
constexpr double kFadeDepth = 0.001;
// The delay memory holds 3.2 s and one frame.
constexpr float kMemorySeconds = 3.2f;

inline int stepIndex(float value, int steps) {
  const int i = static_cast<int>(value * static_cast<float>(steps));
  return i < steps - 1 ? i : steps - 1;
}

// NaN fails both comparisons and passes through, so callers must reject it beforehand.
inline float limitUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// The constants that follow from the sample rate alone, and delay memory for
// it. The smoothing pole for 44100 Hz is the same float as the table's.
void DelayEngine::setRateConstants(int rate) {
  const float fs = static_cast<float>(rate);
  const double fsd = static_cast<double>(fs);
  // One-pole smoothing: the pole and its complement add up to 1, so a constant input is reached
  // without gain error. At 44100 Hz the pole is about 0.9957.
  smoothCoef = static_cast<float>(std::exp(-kSmoothPole / fsd));
  smoothCoefInv = 1.0f - smoothCoef;
  memory.allocate(1 + static_cast<int>(fs * kMemorySeconds));
  fadeWindow = rate * kFadeMs / 1000;
  // The factor per sample that, applied fadeWindow times, multiplies by 1000. At 44100 Hz the
  // window is 2205 samples and the factor about 1.00314.
  fadeGrowth = static_cast<float>(
      std::pow(kFadeDepth, static_cast<double>(-1.0f / static_cast<float>(fadeWindow))));
  boundaryWindow = rate / kBoundaryDivisor;
  hiCutCoef = static_cast<float>(std::exp(-kHiCutPole / fsd));
  hiCutCoefInv = 1.0f - hiCutCoef;
  envCoef = static_cast<float>(std::exp(-kEnvelopePole / fsd));
  envCoefInv = 1.0f - envCoef;
  // These sizes are the ones ringSum() has loops for; another size would need a loop there too.
  levelWindow = rate <= 25000 ? 2 : rate <= 50000 ? 4 : rate <= 100000 ? 8 : 16;
  // runFrame() wraps the position only when it equals the window, so a position of 10 left from a
  // window of 16 would run past a new window of 4.
  levelPos = 0;
}

float DelayEngine::inputFilterCutoff(bool doubled, float scaleFrom) const {
  const float sr = get(sampleRate);
  if (doubled) return sr > scaleFrom ? kDoubledCutoffHz : sr * kDoubledCutoffKHz / kFortyFourPointOne;
  return sr > scaleFrom ? kCutoffHz : sr * kCutoffKHz / kFortyFourPointOne;
}

// A second-order Butterworth low-pass by the bilinear transform, stored in the order a1, a2, b0,
// b1, b2 of sectionOutput(). The gain at 0 Hz is 1. Both sections use the same coefficients, so
// the pair is 6 dB down at the cut-off. The frequency must lie above 0 and below half the sample
// rate, where the tangent is positive and finite.
void DelayEngine::setInputFilterCutoff(float frequency) {
  const float sr = get(sampleRate);
  const float angle = frequency * kPi / sr;
  const float cot = 1.0f / std::tan(angle);
  const float r = std::sqrt(2.0f);
  const float cot2 = cot * cot;
  const float norm = cot2 + r * cot + 1.0f;
  put(lpfCoefs[0], -2.0f * (cot2 - 1.0f) / norm);
  put(lpfCoefs[1], (cot2 - r * cot + 1.0f) / norm);
  put(lpfCoefs[2], 1.0f / norm);
  put(lpfCoefs[3], 2.0f / norm);
  put(lpfCoefs[4], 1.0f / norm);
}

void DelayEngine::configureSampleRate(int rate) {
  // The rate goes in first because the cut-off and filter functions below read it back from the
  // field.
  put(sampleRate, static_cast<float>(rate));
  quotients = BlockQuotients{};
  setRateConstants(rate);
  const float fs = get(sampleRate);
  delaySamples = get(delayMs) * fs / 1000.0f;
  placeReadPositions();
  put(lfoPeriod, fs / get(rateHz));
  put(lfoIncrement, kTwoPi / get(lfoPeriod));
  // The read positions have just been placed for the current delay time, so a pending request has
  // nothing left to do.
  put(delayChanged, false);
  setInputFilterCutoff(inputFilterCutoff(get(dlyx2On) != 0, kConfigureScaleFrom));
  settingsChanged();
}

void DelayEngine::setVcoBase(float manVco, float depth) {
  // Depth narrows the manual range around 1: at depth 0 the base runs from 0.5 to 1.5, at depth 1
  // it stays at 1. A manual value of 0.75 at depth 0.5 gives 1.125.
  put(vcoBase, (manVco - 0.5f) * (1.0f - depth) + 1.0f);
  put(clockPeriod, get(vcoBase) * get(clockFactor));
}


void DelayEngine::setParameter(int index, float value) {
  // Only NaN differs from itself; it has to go before limitUnit(), which would let it through.
  if (value != value) return;
  value = limitUnit(value);
  // A locked change is dropped before it is stored, so getParameter() keeps returning the earlier
  // value.
  const bool locked = (index == kDlyTime && (get(clockModeOn) || get(rptInfOn))) ||
                      (index == kDlyClk && get(rptInfOn));
  if (index < 0 || index >= kNumParameters || locked) return;
  put(values[index], value);
  switch (index) {
    // Square law with unity gain at the middle: 0.5 gives 1, full scale gives 4, about +12 dB.
    case kInput: put(inputGainTarget, value * value * 4.0f); break;
    case kOutput: put(outputGainTarget, value * value * 4.0f); break;
    case kDlyTime:
      put(delayMs, value * kMaxDelayMs);
      // Raised after the delay time is stored, so that the block taking the request finds the new
      // value.
      raiseRequest(delayChanged, true);
      break;
    case kDlyx2: {
      put(dlyx2On, stepIndex(value, 2));
      put(clockFactor, get(dlyx2On) ? 2.0f : 1.0f);
      setInputFilterCutoff(inputFilterCutoff(get(dlyx2On) != 0, kSwitchScaleFrom));
      put(clockPeriod, get(vcoBase) * get(clockFactor));
      break;
    }
    case kDlyInv:
      put(dlyInvOn, stepIndex(value, 2));
      put(dlySign, get(dlyInvOn) ? -1.0f : 1.0f);
      break;
    case kHiCut: put(hiCutOn, stepIndex(value, 2)); break;
    case kFbInv:
      put(fbInvOn, stepIndex(value, 2));
      put(fbSign, get(fbInvOn) ? -1.0f : 1.0f);
      break;
    case kManVCO: setVcoBase(value, get(values[kDepth])); break;
    case kDepth: setVcoBase(get(values[kManVCO]), value); break;
    case kWaveform: {
      // The distance from the middle weights the periodic wave, the rest goes to the envelope: 0.5
      // is envelope alone, 0.75 gives weights 0.25 and 0.5, and either end has no envelope.
      const float periodic = std::fabs(value - 0.5f);
      put(periodicWeight, periodic);
      put(envWeight, 1.0f - 2.0f * periodic);
      put(squareWave, stepIndex(value, 2));
      break;
    }
    case kRate:
      // An exponential range from 0.1 to 10 Hz, with 1 Hz at the middle.
      put(rateHz, std::pow(100.0f, value) * 0.1f);
      put(lfoPeriod, get(sampleRate) / get(rateHz));
      put(lfoIncrement, kTwoPi / get(lfoPeriod));
      break;
    case kRptInf: {
      put(rptInfOn, stepIndex(value, 2));
      const bool engaged = get(rptInfOn) && !get(clockModeOn);
      put(fadePos, kFadeStart);
      put(repeatEngaged, engaged);
      // Zero means no request, so release needs a value of its own: 1 releases, 2 engages. The
      // block that takes it restarts the fade from kFadeStart.
      raiseRequest(repeatRequest, engaged ? 2 : 1);
      break;
    }
    case kPower: put(powerOn, stepIndex(value, 2)); break;
    case kDlyClk:
      put(clockModeOn, stepIndex(value, 2));
      raiseRequest(delayChanged, true);
      if (get(clockModeOn)) updateSyncedDelay();
      break;
    case kNum:
      // Outside clock mode the index is only kept; switching clock mode on then computes the
      // synced delay with it.
      put(numIndex, stepIndex(value, kNumNumerators));
      if (get(clockModeOn)) updateSyncedDelay();
      break;
    case kDen:
      put(denIndex, stepIndex(value, kNumDenominators));
      if (get(clockModeOn)) updateSyncedDelay();
      break;
    // Parameters without a case have no derived field here; their stored value is enough.
    default: break;
  }
  settingsChanged();
}

float DelayEngine::getParameter(int index) const {
  return index >= 0 && index < kNumParameters ? get(values[index]) : 0.0f;
}

// Writes the fields directly, so the lock in setParameter() does not apply, and drops a delay
// request still pending.
void DelayEngine::resetClockMode() {
  put(values[kDlyClk], 0.0f);
  put(clockModeOn, 0);
  put(delayChanged, false);
}

DelayEngine::DisplayValues DelayEngine::displayValues() const {
  DisplayValues v;
  v.inputGainTarget = get(inputGainTarget);
  v.outputGainTarget = get(outputGainTarget);
  v.mixValue = get(values[kMix]);
  v.delayMs = get(delayMs);
  v.feedbackValue = get(values[kFbck]);
  v.manVcoValue = get(values[kManVCO]);
  v.depthValue = get(values[kDepth]);
  v.waveformValue = get(values[kWaveform]);
  v.rateHz = get(rateHz);
  v.dlyx2On = get(dlyx2On) != 0;
  v.dlyInvOn = get(dlyInvOn) != 0;
  v.hiCutOn = get(hiCutOn) != 0;
  v.fbInvOn = get(fbInvOn) != 0;
  v.rptInfOn = get(rptInfOn) != 0;
  v.powerOn = get(powerOn) != 0;
  v.clockModeOn = get(clockModeOn) != 0;
  v.numIndex = get(numIndex);
  v.denIndex = get(denIndex);
  return v;
}
