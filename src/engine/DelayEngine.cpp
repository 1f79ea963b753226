// The engine's life cycle: start values, resume and suspend, the cleared
// state, the monitor values, the block constants and the block starts that
// form them anew.

#include "DelayEngine.h"

#include <cmath>
#include <cstring>

#include "EngineBlock.h"

using namespace quelta;

DelayEngine::DelayEngine() : block(std::make_unique<Block>()) {
  for (int k = 0; k < kNumParameters; ++k) put(values[k], kEngineStartValues[k]);
  setRateConstants(sampleRateInt);
  delaySamples = 44100.0f * get(delayMs) / 1000.0f;
  placeReadPositions();
  // The effect's first program sets the input filter through parameter
  // kDlyx2; until then it runs at the cut-off of the sample-rate
  // configuration.
  setInputFilterCutoff(inputFilterCutoff(false, 0.0f));
  resetEngine();
}

DelayEngine::~DelayEngine() = default;

void DelayEngine::placeReadPositions() {
  memory.readPos = readPlacement(memory.writePos, delaySamples, memory.frames);
}

void DelayEngine::resume(float hostSampleRate) {
  beatPosition = 0.0f;
  // Rates whose truncation lies outside 5000..200000 (NaN and infinities too).
  const int rate = hostSampleRate >= 5000.0f && hostSampleRate < 200001.0f
                       ? static_cast<int>(hostSampleRate)
                       : 44100;
  if (rate != sampleRateInt) {
    sampleRateInt = rate;
    configureSampleRate(rate);
  }
  resetEngine();
  settingsChanged();
}

void DelayEngine::suspend() {
  inputGain = get(inputGainTarget);
  outputGain = get(outputGainTarget);
  mixSmoothed = get(values[kMix]);
  feedbackSmoothed = get(values[kFbck]);
  depthSmoothed = get(values[kDepth]);
  put(fadePos, kFadeStart);
  delaySamples = get(sampleRate) * get(delayMs) / 1000.0f;
  placeReadPositions();
  put(delayChanged, false);
  resetEngine();
  settingsChanged();
}

void DelayEngine::resetEngine() {
  levelSum = hiCutState = feedbackState = LanePair{};
  put(cycleIndicator, false);
  put(cycleIndicatorClear, false);
  memory.clear();
  for (int k = 0; k < 4; ++k) inHistory[k] = outHistory[k] = lpf1[k] = lpf2[k] = LanePair{};
  lfoPhase = clock.phase = 0.0f;
  for (LanePair& p : levelRing) p = LanePair{};
  put(peakLevel, 0.0f);
}

void DelayEngine::getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs,
                                  bool& cycleFlag) {
  phase = get(monitorPhase);
  peak = get(peakLevel) * 0.5f;
  raiseRequest(peakResetRequest, true);
  const float ms = get(delayMs);
  effectiveMs = truncateClamped(get(clockPeriod) * ms + 0.5f);
  nominalMs = truncateClamped(ms + 0.5f);
  cycleFlag = get(cycleIndicator);
  raiseRequest(cycleIndicatorClear, true);
}

// The block constants from the settings; rare, so kept out of the block's
// own code.
[[gnu::noinline]] void DelayEngine::rebuildBlock(float sr) {
  Block& b = *block;
  b.a = smoothCoef;
  b.aInv = smoothCoefInv;
  b.envCoef = envCoef;
  b.envCoefInv = envCoefInv;
  b.levelWindow = levelWindow;
  const FilterCoefs lpf{get(lpfCoefs[0]), get(lpfCoefs[1]), get(lpfCoefs[2]), get(lpfCoefs[3]),
                        get(lpfCoefs[4])};
  b.feedbackValue = get(values[kFbck]);
  b.dlySign = get(dlySign);
  b.fbSign = get(fbSign);
  b.vcoBase = get(vcoBase);
  b.clockFactor = get(clockFactor);
  b.periodicWeight = get(periodicWeight);
  b.envWeight = get(envWeight);
  b.lfoIncrement = get(lfoIncrement);
  b.fadeGrowth = fadeGrowth;
  b.sampleRate = sr;
  b.boundaryWindow = boundaryWindow;
  b.frames = memory.frames;
  b.rptInfOn = get(rptInfOn) != 0;
  b.powerOn = get(powerOn) != 0;
  b.sine = get(squareWave) == 0;
  b.hiCutOn = get(hiCutOn) != 0;
  b.env = b.envWeight != 0.0f;
  b.segmentSwitches = (b.hiCutOn ? 4 : 0) + (b.sine ? 2 : 0) + (b.env ? 1 : 0);
  b.lpf4 = FilterCoefs4(lpf);
  b.a4 = splat(b.a);
  b.aInv4 = splat(b.aInv);
  b.c4 = splat(hiCutCoef);
  b.cInv4 = splat(hiCutCoefInv);
  // The window is a power of two: its reciprocal is exact.
  b.levelWindowInv4 = splat(1.0f / static_cast<float>(levelWindow));
  b.levelWindowQuarter4 = b.levelWindowInv4 * kQuarter4;
  b.fbSign4 = splat(b.fbSign);
  b.targets4 = F4{get(inputGainTarget), get(outputGainTarget), get(values[kMix]),
                  get(values[kDepth])};
  b.targetTerms4 = b.aInv4 * b.targets4;
  b.feedbackTerm = b.aInv * b.feedbackValue;
  b.scaledVco = b.vcoBase * b.clockFactor;
  b.nominalPeriod = limitClockPeriod(b.scaledVco);
}

// The block start after a change: the requests are taken (each sees the
// values raised with it) into the block's state, then the block constants
// and the quotients are formed anew. A repeat switch hands over its state
// through its request; the constants (rptInfOn among them) are rebuilt from
// what it wrote, even when the settings count was read before the switch
// raised it.
[[gnu::noinline]] void DelayEngine::changedBlock(unsigned generation) {
  blockGeneration = generation;
  Block& b = *block;
  if (take(peakResetRequest)) b.peakLevel = 0.0f;
  if (take(cycleIndicatorClear)) b.cycleIndicator = false;
  b.delayChangePending = take(delayChanged);
  if (const int repeatSwitch = take(repeatRequest)) {
    b.repeatEngaged = repeatSwitch == 2;
    b.fadePos = kFadeStart;
  }
  formQuotients(quotients);
  rebuildBlock(get(sampleRate));
}

// A block without frames or without its buffers: the block start's tempo
// and song position, and the block close; requests wait for a block that
// runs.
[[gnu::noinline]] void DelayEngine::emptyBlock(double hostTempo, double hostPpqPos) {
  store(levelSum, ringSum(levelRing, levelWindow));
  takeHostTempo(hostTempo);
  BlockQuotients& q = quotients;
  if (floatBits(get(tempo)) != q.tempo || floatBits(get(delayMs)) != q.ms) formQuotients(q);
  closeBlock(cyclePosition(q, 0, hostPpqPos, beatPosition), get(cycleIndicator));
}
