// The delay cycle's settings: the tempo, the synced delay time and the
// quotients a block start forms from them.

#include "EngineBlock.h"

using namespace quelta;

void DelayEngine::updateSyncedDelay() {
  const float x =
      kNumerators[get(numIndex)] * kBarMsAtOneBpm / (kDenominators[get(denIndex)] * get(tempo));
  float synced = x / kMaxDelayMs;
  if (synced > 1.0f) synced = 1.0f;
  put(syncedDelayValue, synced);
  if (get(rptInfOn)) return;
  put(values[kDlyTime], synced);
  put(delayMs, kMaxDelayMs * synced);
  raiseRequest(delayChanged, true);
}

float DelayEngine::getTempo() const { return get(tempo); }

void DelayEngine::setTempoFromEditor(float value) {
  if (value != value) return;
  const float old = get(tempo);
  float t = (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value)) * kMaxTempo;
  if (t < kMinTempo) t = kMinTempo;
  put(tempo, t);
  tempoAnswer.store(std::bit_cast<std::uint64_t>(kNoTimeAnswer), std::memory_order_release);
  settingsChanged();
  if (t != old) updateSyncedDelay();
}

// The block quotients from the tempo, delay time and sample rate now, and
// the cycle length the block's segments step through.
void DelayEngine::formQuotients(BlockQuotients& q) {
  const float tp = get(tempo), ms = get(delayMs), sr = get(sampleRate);
  q.tempo = floatBits(tp);
  q.ms = floatBits(ms);
  q.tempoValue = tp;
  q.beatDivisor = sr * 60.0f;
  q.frameStep = tp / q.beatDivisor;  // tp * 1 is tp itself
  q.cycleBeats = tp * ms / 60000.0f;
  q.positionRate = q.cycleBeats != 0.0f ? sr : 0.0f;
  if (q.cycleBeats == 0.0f) q.cycleBeats = 1.0f;
  q.cycleLength = static_cast<int>(sr * ms / 1000.0f);
  const int late = q.cycleLength - boundaryWindow;
  q.nearSpan = late >= boundaryWindow ? static_cast<unsigned>(late - boundaryWindow) + 1 : 0;
  q.flagSpan = late >= boundaryWindow ? static_cast<unsigned>(late - boundaryWindow) : 0;
  q.quietFrom = 1.0f;
  q.quietTo = 0.0f;
  block->cycleLength = q.cycleLength;
}
