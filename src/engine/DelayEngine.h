#pragma once
// The variable-clock delay engine: delay memory, clock and sweep, tempo and
// delay-cycle bookkeeping and the per-sample loop. It knows nothing of the
// plug-in interface; the effect object owns one engine and forwards to it.
//
// Threads: process() runs on the audio thread. setParameter() may come from
// any thread (automation, editor, MIDI) while process() runs. The monitor
// calls come from the editor thread. resume()/suspend() are never concurrent
// with process().
//
// Every field another thread writes or reads is an atomic (relaxed order).
// process() keeps the audio state in locals for the block and writes it back
// at the end; fields both sides write (fadePos, repeatEngaged, the request
// flags) are handed over through requests the audio thread consumes, so a
// parameter write during a block is never lost by the write-back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class DelayEngine {
 public:
  // Start values, delay memory for 44100 Hz, rate constants, cleared state.
  DelayEngine();
  ~DelayEngine();
  DelayEngine(const DelayEngine&) = delete;
  DelayEngine& operator=(const DelayEngine&) = delete;

  // Any thread. Applies a sound-parameter value (index 0..17) to the engine
  // fields. Values are limited to 0..1; NaN changes nothing; other indices
  // are ignored.
  void setParameter(int index, float value);
  // Any thread. The value field of a sound parameter (index 0..17), else 0.
  float getParameter(int index) const;

  // The effect's program switch first turns the clock mode off so that the
  // program's delay time is accepted: clockModeValue 0, clockModeOn 0,
  // delayChanged false.
  void resetClockMode();

  // hostSampleRate: the rate last set by the host (any float; out-of-range,
  // NaN, infinite and non-integral-range rates count as 44100 Hz).
  void resume(float hostSampleRate);
  void suspend();

  // Audio thread. One host block. inR may equal inL (input 1 not connected);
  // outR null means one output that gets the mean of both channels.
  // hostTempo / hostPpqPos are the host time answers (empty when the host gave
  // none), asked in that order.
  // Inline so that a block of one frame goes from the caller straight to
  // its own path, with the time answers in registers.
  void process(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
               std::optional<double> hostTempo, std::optional<double> hostPpqPos) {
    const double tempoAnswer = hostTempo ? *hostTempo : kNoTimeAnswer;
    const double ppqAnswer = hostPpqPos ? *hostPpqPos : kNoTimeAnswer;
    if (!inR) inR = inL;
    if (sampleFrames == 1)
      blockOfOneFrame(inL, inR, outL, outR, tempoAnswer, ppqAnswer);
    else
      runBlock(inL, inR, outL, outR, sampleFrames, tempoAnswer, ppqAnswer);
  }

  // Editor thread.
  void getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs,
                       bool& cycleFlag);
  float getTempo() const;
  void setTempoFromEditor(float value);

  // What the parameter display texts are made from. Any thread.
  struct DisplayValues {
    float inputGainTarget, outputGainTarget, mixValue, delayMs, feedbackValue, manVcoValue,
        depthValue, waveformValue, rateHz;
    bool dlyx2On, dlyInvOn, hiCutOn, fbInvOn, rptInfOn, powerOn, clockModeOn;
    int numIndex, denIndex;
  };
  DisplayValues displayValues() const;

  // Period limits of the delay clock in samples per tick. Every steady state
  // and every legitimate transient lies well inside; the limits only keep a
  // torn or degenerate period from stalling the audio thread (at most 4097
  // ticks in one sample) or freezing the clock.
  static constexpr float kMinClockPeriod = 1.0f / 4096.0f;
  static constexpr float kMaxClockPeriod = 4096.0f;
  // Input samples beyond this magnitude (about +300 dB), NaN and infinities
  // are taken as silence so that they cannot poison the filter states.
  static constexpr float kInputLimit = 1e15f;
  // Host song positions beyond this many quarter notes count as absent.
  static constexpr double kMaxSongPosition = 1e9;
  // A missing time answer; a non-finite tempo or position is treated as
  // missing anyway, so NaN stands for none inside the engine.
  static constexpr double kNoTimeAnswer = __builtin_nan("");

  // One value of each channel in the layout the sample loop works in:
  // left, right and two spare lanes.
  struct alignas(16) LanePair {
    float v[4] = {};
  };

 private:
  friend struct DelayEngineInspector;  // test access to the state
  template <class T>
  using Shared = std::atomic<T>;
  struct Block;
  struct Front;

  void configureSampleRate(int rate);
  void placeReadPositions();
  void setInputFilterCutoff(float frequency);
  void updateSyncedDelay();
  void resetEngine();
  // lfoValue and envModulation are consumed only in the sample that forms
  // them; the loop skips them where they cannot reach the clock period and
  // this brings the stored values up to date.
  void refreshSweepTerms();
  // The part of the sample loop that depends on the input and the smoothers
  // alone (input gain, anti-aliasing filter, gain and mix smoothing, sweep
  // phase), run ahead for a stretch of the block. The input checks and the
  // mix gains, which no sample feeds back into, run over four samples at once.
  void runFrontStretch(const Block& b, const float* inL, const float* inR, int begin, int end,
                       Front& front);
  // The feedback loop: limiter, envelope, clock, delay memory, high cut,
  // sample by sample, for any clock. It leaves the delay output in the front
  // for writeOutput.
  template <bool Repeat, bool HiCut, bool Sine, bool Env>
  int runSegment(Block& b, Front& front, int begin, int end);
  // The segment for the block's switches.
  int runSegment(Block& b, Front& front, int begin, int end);
  // The feedback loop while the clock keeps a fixed pattern of ticks and the
  // sweep cannot move it: one or two ticks per sample from phase 0 (the
  // nominal clock, ManVCO 0) or one tick in two samples (the doubled delay at
  // the nominal clock). The delay memory the stretch reads was written
  // before it, so the loop splits into a pass through the recursive filters
  // and a write pass over several samples at once. Returns the sample it
  // stopped at; begin when the stretch does not qualify, for runSegment.
  int runSteadySegment(Block& b, Front& front, int begin, int end);
  template <int Ticks, bool HiCut>
  int runSteadySegment(Block& b, Front& front, int begin, int end);
  // The envelope sweep while the feedback amount is exactly 0, as two passes:
  // limiter, envelope and clock periods first, then the clock and the delay
  // memory. Returns where it stopped, begin when the stretch does not
  // qualify (runSegment takes it then).
  int runSplitSegment(Block& b, Front& front, int begin, int end);
  template <bool HiCut, bool Sine>
  int runSplitPasses(Block& b, Front& front, int begin, int end);
  // The delay-cycle flags after a run of samples that started at cycleStart
  // and left the position at cyclePos.
  void closeCycleRun(Block& b, int cycleStart, int samples, int cyclePos);
  void writeOutput(const Block& b, const Front& front, const float* inL, const float* inR,
                   float* outL, float* outR, int begin, int end);
  // A block of one frame from input to output, on the state fields in place
  // with nothing passed through the front. cyclePos is the frame's cycle
  // position, fade the fade position it starts from; raises cycleIndicator
  // when the frame or the next block's start lies near a cycle boundary.
  // Handover tells whether the frame consumes the request flags (h holds
  // what was taken); a frame without it has none to consume.
  struct Requests {
    bool peakReset = false, cycleClear = false, delayChange = false;
  };
  // in: the frame's input, left and right in the first two lanes.
  typedef float Lanes __attribute__((vector_size(16)));
  template <bool Handover>
  void runFrame(const Block& b, Lanes in, float* outL, float* outR, int cyclePos, float fade,
                bool repeat, const Requests& h);

  // The engine state, in its declared order. Positions into the delay memory
  // and the level rings are indices.
  Shared<float> monitorPhase{0.0f};
  Shared<float> tempo{120.0f};
  float denormalOffset = 1e-10f;
  float smoothCoef = 0.0f;
  float smoothCoefInv = 0.0f;
  Shared<float> inputValue{0.5f};
  Shared<float> outputValue{0.5f};
  Shared<float> mixValue{0.5f};
  Shared<float> delayTimeValue{0.62496096f};
  Shared<float> manVcoValue{0.5f};
  Shared<float> feedbackValue{0.0f};
  Shared<float> hiCutValue{0.0f};
  Shared<float> waveformValue{0.5f};
  Shared<float> rateValue{0.0f};
  Shared<float> depthValue{0.0f};
  Shared<float> fbInvValue{0.0f};
  Shared<float> dlyInvValue{0.0f};
  Shared<float> rptInfValue{0.0f};
  Shared<float> dlyx2Value{0.0f};
  Shared<float> clockModeValue{0.0f};
  Shared<float> numValue{0.0f};
  Shared<float> denValue{0.0f};
  Shared<int> numIndex{0};
  Shared<int> denIndex{0};
  Shared<int> dlyx2On{0};
  Shared<int> fbInvOn{0};
  Shared<int> dlyInvOn{0};
  Shared<int> rptInfOn{0};
  Shared<int> clockModeOn{0};
  Shared<int> powerOn{1};
  Shared<float> delayMs{2000.0f};
  int sampleRateInt = 44100;
  Shared<float> sampleRate{44100.0f};
  int bufferFrames = 0;
  float hiCutCoef = 0.0f;
  float hiCutCoefInv = 0.0f;
  float envCoef = 0.0f;
  float envCoefInv = 0.0f;
  Shared<float> powerValue{0.5f};
  Shared<float> syncedDelayValue{0.0f};
  Shared<float> inputGainTarget{1.0f};
  Shared<float> outputGainTarget{1.0f};
  Shared<float> vcoBase{1.0f};
  float delaySamples = 0.0f;
  float inputGain = 1.0f;
  float outputGain = 1.0f;
  float mixSmoothed = 0.5f;
  // depthSmoothed follows mixSmoothed so that the four values the smoothers
  // share one vector for lie together.
  float depthSmoothed = 0.0f;
  float feedbackSmoothed = 0.0f;
  // The write interpolation's inputs and the anti-aliasing sections (x1, x2,
  // y1, y2), both channels together.
  LanePair inHistory[4];
  LanePair lpf1[4], lpf2[4];
  Shared<float> lpfA1{0.0f};
  Shared<float> lpfA2{0.0f};
  Shared<float> lpfB0{0.0f};
  Shared<float> lpfB1{0.0f};
  Shared<float> lpfB2{0.0f};
  std::unique_ptr<float[]> delayStartL;
  int delayEndL = 0;
  int writePosL = 0;
  int readPosL = 0;
  LanePair levelRing[16];
  int levelRingEndL = 4;
  int levelPosL = 0;
  float lastPhase = 0.0f;
  Shared<float> peakLevel{0.0f};
  Shared<bool> peakResetRequest{false};
  bool nearBoundary = false;
  float dryGain = 0.0f;
  float wetGain = 0.0f;
  Shared<float> clockFactor{1.0f};
  Shared<int> squareWave{1};
  LanePair levelSum;
  Shared<float> periodicWeight{0.0f};
  Shared<float> envWeight{1.0f};
  Shared<float> rateHz{0.1f};
  Shared<float> lfoPeriod{441000.0f};
  Shared<float> lfoIncrement{1.4247586e-5f};
  float lfoPhase = 0.0f;
  float lfoValue = 0.0f;
  LanePair hiCutState;
  Shared<int> hiCutOn{0};
  Shared<float> fbSign{1.0f};
  Shared<float> dlySign{1.0f};
  float clockRate = 1.0f;
  Shared<float> clockPeriod{1.0f};
  float envModulation = 0.0f;
  float envState = 0.0f;
  float clockPhase = 0.0f;
  LanePair feedbackState;
  int levelWindow = 4;
  Shared<bool> repeatEngaged{false};
  float fadeGrowth = 0.0f;
  Shared<float> fadePos{1.0f};
  int boundaryWindow = 0;
  Shared<bool> cycleIndicator{false};
  Shared<bool> cycleIndicatorClear{false};
  int fadeWindow = 0;
  Shared<bool> delayChanged{false};
  float beatPosition = 0.0f;
  LanePair outHistory[4];
  std::unique_ptr<float[]> delayStartR;
  int delayEndR = 0;
  int writePosR = 0;
  int readPosR = 0;
  int levelRingEndR = 4;
  int levelPosR = 0;

  // The last sample's sweep phase and envelope, for refreshSweepTerms.
  float sweepPhase = 0.0f;
  float sweepEnv = 0.0f;
  bool sweepStale = false;

  // The clock period clockRate was formed from.
  float ratePeriod = 1.0f;

  // Per-block quotients kept while their operands keep their bits: the beat
  // advance of a block, the cycle length in beats and in samples, and the
  // operands' values. The sample rate, their third operand, changes only in
  // configureSampleRate, which clears them. For a position p,
  // unsigned(p - boundaryWindow) >= nearSpan says p < boundaryWindow or
  // p > cycleLength - boundaryWindow, and >= flagSpan says p < boundaryWindow
  // or p >= cycleLength - boundaryWindow.
  struct BlockQuotients {
    uint32_t tempo = 0, ms = 0;
    int frames = -1;
    float tempoValue = 0.0f, rate = 0.0f, beatStep = 0.0f, cycleBeats = 0.0f;
    int cycleLength = 0;
    unsigned nearSpan = 0, flagSpan = 0;
  };
  BlockQuotients quotients;
  // Those of the blocks of one frame, which form them only when the settings
  // count has moved since oneFrameGeneration or the host's tempo moved.
  BlockQuotients oneFrameQuotients;
  unsigned oneFrameGeneration = 0;

  // The block's constant values, rebuilt when settingsGeneration has moved:
  // every settings change and every request raises it (release) after its
  // stores, and the audio thread reads it (acquire) before the settings. A
  // block of one frame looks at the request flags only when it has moved.
  std::unique_ptr<Block> block;
  Shared<unsigned> settingsGeneration{1};
  unsigned blockGeneration = 0;
  void settingsChanged() { settingsGeneration.fetch_add(1, std::memory_order_release); }
  // Raises a request flag after the values it hands over have been written;
  // the audio thread consumes it and then sees those values.
  template <class T>
  void raiseRequest(Shared<T>& flag, T v) {
    flag.store(v, std::memory_order_release);
    settingsChanged();
  }
  // Fills the block constants from the fields; sr is the block's sample rate.
  void rebuildBlock(float sr);
  // The block start: the host's tempo (returns whether it moved), the block
  // quotients, and the song position with the block's first cycle position.
  bool takeHostTempo(double hostTempo);
  void formQuotients(BlockQuotients& q, int sampleFrames);
  int cyclePosition(const BlockQuotients& q, double hostPpqPos);
  // process() for any other block (inR present); NaN time answers are none.
  void runBlock(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
                double hostTempo, double hostPpqPos);
  // process() for a block of one frame (inR present); without its buffers
  // it is an empty block.
  void blockOfOneFrame(const float* inL, const float* inR, float* outL, float* outR,
                       double hostTempo, double hostPpqPos);
  // The same when the settings count or the host's tempo has moved since the
  // last block of one frame.
  void changedBlockOfOneFrame(Lanes in, float* outL, float* outR, double hostPpqPos,
                              unsigned generation);
  // Whether clockRate is a power of two, and then its exact reciprocal.
  bool rateIsPowerOfTwo = true;
  float rateInverse = 1.0f;

  // Parameter 13 hands its fade restart and repeat state to the audio thread:
  // 0 none, 1 restart disengaged, 2 restart engaged.
  Shared<int> repeatRequest{0};
};
