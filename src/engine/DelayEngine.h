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
//
// The rooms of the engine, lowest first:
//   Lanes.h          the two-channel vector type, loads, stores, flush, input guard
//   Kernels.h        anti-aliasing filter pair, limiter with envelope and peak,
//                    high cut, 4-point interpolation for pairs, runs and values
//   DelayMemory.h    buffers, positions, read placement, the tick's tap
//   VariableClock.h  period, rate, phase, sweep, tick writes
//   DelayCycle.h/cpp tempo, song position, block quotients, cycle step, flags
//   Parameters.h     parameter numbers, start values, note tables, constants
//   EngineSettings.cpp  parameter mapping, sample-rate constants, filter
//   DelayEngine.cpp  life cycle, monitor values, block constants
//   SampleLoop.cpp   the block: front stretch, the segment loop, output
//   SteadyPass.cpp, SplitPass.cpp  the two fast passes of the block
//   ClockSteps.h     the clock's steps formed ahead, one by one or four at a time
//   TickSchedule.h   the steady pass's ticks at any clock ratio, kept while the
//                    clock keeps its rate
//   FrameBlock.cpp   blocks of 1 .. kShortBlock frames, the same steps frame
//                    by frame
//   SteadyFrames.h   the short blocks at the nominal clock: reads straight
//                    from the memory, the writes after the feedback chain

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>

#include "DelayCycle.h"
#include "DelayMemory.h"
#include "Parameters.h"
#include "VariableClock.h"

class DelayEngine {
 public:
  // Start values, delay memory for 44100 Hz, rate constants, cleared state.
  DelayEngine();
  ~DelayEngine();
  DelayEngine(const DelayEngine&) = delete;
  DelayEngine& operator=(const DelayEngine&) = delete;

  // Any thread. Applies a sound-parameter value (index 0..17), limited to
  // 0..1, to the engine fields; NaN changes nothing; other indices are ignored.
  void setParameter(int index, float value);
  // Any thread. The value field of a sound parameter (index 0..17), else 0.
  float getParameter(int index) const;

  // The program switch first turns the clock mode off (kDlyClk 0, no delay
  // change pending), so that the program's delay time is accepted.
  void resetClockMode();

  // hostSampleRate: the rate last set by the host (any float; out-of-range,
  // NaN, infinite and non-integral-range rates count as 44100 Hz).
  void resume(float hostSampleRate);
  void suspend();

  // Audio thread. One host block. inR may equal inL (input 1 not connected);
  // outR null means one output that gets the mean of both channels.
  // hostTempo / hostPpqPos are the host time answers (empty when the host
  // gave none), asked in that order. Inline, so that a block of one frame
  // goes straight to its own path with the time answers in registers; a
  // block without its buffers is an empty one.
  void process(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
               std::optional<double> hostTempo, std::optional<double> hostPpqPos) {
    const double tempoAnswer = hostTempo ? *hostTempo : kNoTimeAnswer;
    const double ppqAnswer = hostPpqPos ? *hostPpqPos : kNoTimeAnswer;
    if (!inR) inR = inL;
    if (!inL || !outL) [[unlikely]]
      emptyBlock(tempoAnswer, ppqAnswer);
    else if (sampleFrames == 1)
      frameBlock<1>(inL, inR, outL, outR, tempoAnswer, ppqAnswer);
    else if (static_cast<unsigned>(sampleFrames) - 2u < unsigned{kShortBlock - 1})
      shortBlocks[sampleFrames](*this, inL, inR, outL, outR, tempoAnswer, ppqAnswer);
    else if (sampleFrames > 0)
      blockLoop(inL, inR, outL, outR, sampleFrames, tempoAnswer, ppqAnswer);
    else
      emptyBlock(tempoAnswer, ppqAnswer);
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

  // Blocks up to this length run frame by frame, where the block loop's
  // set-up would cost more than it saves. At the nominal clock (the
  // factory's first program) the steady frames take fewer instructions than
  // the block loop at every length up to here (at 16: 153 a frame against
  // 174); the general form only up to kGeneralFrames, the crossover of the
  // two paths' instruction counts at 8 frames.
  static constexpr int kShortBlock = 16;
  static constexpr int kGeneralFrames = 7;
  static constexpr float kMinClockPeriod = quelta::kMinClockPeriod;
  static constexpr float kMaxClockPeriod = quelta::kMaxClockPeriod;
  static constexpr float kInputLimit = quelta::kInputLimit;
  static constexpr double kMaxSongPosition = quelta::kMaxSongPosition;
  // A missing time answer; a non-finite tempo or position is treated as
  // missing anyway, so NaN stands for none inside the engine.
  static constexpr double kNoTimeAnswer = __builtin_nan("");

#if QUELTA_PATH_COUNTS
  // The frames each sample path has taken (a test build of the engine only).
  struct PathCounts {
    long steady = 0, split = 0, segment = 0, frame = 0, changedFrame = 0, steadyFrame = 0;
  };
  PathCounts pathCounts;
#endif

 private:
  friend struct DelayEngineInspector;  // test access to the state
  template <class T>
  using Shared = std::atomic<T>;
  using F4 = quelta::F4;
  using LanePair = quelta::LanePair;
  struct Block;
  struct Front;
  // What a frame that hands over the request flags has taken from them.
  struct Requests {
    bool peakReset = false, cycleClear = false, delayChange = false;
  };

  // Settings (EngineSettings.cpp).
  void configureSampleRate(int rate);
  void setRateConstants(int rate);
  void setInputFilterCutoff(float frequency);
  float inputFilterCutoff(bool doubled, float threshold) const;
  void setVcoBase(float manVco, float depth);
  void placeReadPositions();
  void resetEngine();
  // Fills the block constants from the fields; sr is the block's sample rate.
  void rebuildBlock(float sr);

  // The delay cycle (DelayCycle.cpp): the synced delay time, the host's
  // tempo (returns whether it moved) and the block quotients.
  void updateSyncedDelay();
  bool takeHostTempo(double hostTempo);
  void formQuotients(quelta::BlockQuotients& q);

  // The sample loop (SampleLoop.cpp). process() for a block of kShortBlock
  // frames or more with its buffers (inR present), and the frame path
  // for one of kGeneralFrames + 1 .. kShortBlock frames that cannot take the
  // steady form; NaN time answers are none. Its first cycle position.
  void runBlock(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
                double hostTempo, double hostPpqPos);
  int blockCycle(int sampleFrames, double hostPpqPos);
  // Its start after a change of the settings, a request or the tempo; a
  // block without frames or buffers (DelayEngine.cpp); the close of every
  // block (EngineBlock.h).
  void changedBlock(unsigned generation);
  void emptyBlock(double hostTempo, double hostPpqPos);
  // The frame path's way into the block loop: the steady room does not
  // outlive a block that does not go through the steady frames.
  void blockLoop(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
                 double hostTempo, double hostPpqPos) {
    steadyRoom = 0;
    runBlock(inL, inR, outL, outR, sampleFrames, hostTempo, hostPpqPos);
  }
  void closeBlock(int cyclePos, bool cycleFlag);
  // The block's level sum from the ring, for the split passes where they
  // are the block's first pass (SplitPass.cpp).
  void formLevelSum(Block& b);
  // The part of a sample that depends on the input and the smoothers alone
  // (input gain, anti-aliasing filter, gain and mix smoothing, sweep phase),
  // run ahead for the count samples of a stretch from inL and inR on; the
  // front's begin is the stretch's start in the block.
  void runFrontStretch(const Block& b, const float* inL, const float* inR, int count,
                       Front& front);
  // The feedback loop, sample by sample, for any clock, with the per-block
  // switches fixed; it leaves the delay output in the front.
  // EnvOnly: the envelope sweep alone at its full weight.
  template <bool Repeat, bool HiCut, bool Sine, bool Env, bool EnvOnly>
  int runSegment(Block& b, Front& front, int begin, int end);
  int runSegment(Block& b, Front& front, int begin, int end);
  void writeOutput(const Block& b, const Front& front, const float* inL, const float* inR,
                   float* outL, float* outR, int begin, int end);

  // The steady pass (SteadyPass.cpp): the feedback loop while the clock keeps
  // a fixed pattern of ticks the sweep cannot move: one or two ticks per
  // sample from phase 0, one tick in two samples, or any other ratio up to
  // two ticks per sample on a tick schedule (TickSchedule.h). The memory the
  // stretch reads was written before it, so it runs as a pass through the
  // recursive filters and a write pass over several samples at once. Returns the
  // sample it stopped at; begin when the stretch does not qualify.
  int runSteadySegment(Block& b, Front& front, int begin, int end);
  template <int Ticks, bool HiCut>
  int runSteadySegment(Block& b, Front& front, int begin, int end);
  // The envelope sweep while the feedback amount is exactly 0, as two
  // passes (SplitPass.cpp): limiter, envelope and clock periods first, then
  // the clock and the delay memory. Returns where it stopped, begin when the
  // stretch does not qualify.
  int runSplitSegment(Block& b, Front& front, int begin, int end);
  template <bool HiCut, bool Sine>
  int runSplitPasses(Block& b, Front& front, int begin, int end);

  // A block of Frames frames, 1 .. kShortBlock, with its buffers
  // (FrameBlock.cpp), blocks of 2 .. kShortBlock frames through the entry
  // of shortBlocks at their length, one call from process(). The changed
  // form runs when the settings count or the host's tempo has moved since
  // the frame path last looked.
  template <int Frames>
  void frameBlock(const float* inL, const float* inR, float* outL, float* outR, double hostTempo,
                  double hostPpqPos);
  using ShortBlock = void (*)(DelayEngine& engine, const float* inL, const float* inR,
                              float* outL, float* outR, double hostTempo, double hostPpqPos);
  template <int Frames>
  static void shortBlock(DelayEngine& engine, const float* inL, const float* inR, float* outL,
                         float* outR, double hostTempo, double hostPpqPos);
  static const ShortBlock shortBlocks[kShortBlock + 1];
  // A block of kGeneralFrames + 1 .. kShortBlock frames: frame by frame
  // where the steady form may take it, else the block loop.
  template <int Frames>
  void longFrameBlock(const float* inL, const float* inR, float* outL, float* outR,
                      double hostTempo, double hostPpqPos);
  template <int Frames>
  void changedFrameBlock(const float* inL, const float* inR, float* outL, float* outR,
                         double hostPpqPos, unsigned generation);
  // The frames of a block of one to kShortBlock frames from cycle position
  // cyclePos, in three parts: the input side (input gain, anti-aliasing
  // filter, smoothers, sweep phase) of each, then the feedback loop of
  // each, which leaves the delay output in delayed and returns the next
  // frame's position, then the outputs. The first frame of a part takes its
  // running state from the fields, the last puts it back.
  template <int Frames>
  void runFrames(const Block& b, const quelta::BlockQuotients& q, const float* inL,
                 const float* inR, float* outL, float* outR, int cyclePos, float fade,
                 bool engaged, const Requests& h);
  struct FrameInput;
  // runFrames' feedback loops and outputs, for frames whose input side is
  // through and back in the fields; lateFrames hands a steady block's frames
  // that do not qualify after all to them, in a function of its own.
  template <int Frames>
  void loopFrames(const Block& b, const quelta::BlockQuotients& q, const FrameInput (&f)[Frames],
                  const float* inL, const float* inR, float* outL, float* outR, int cyclePos,
                  float fade, bool engaged, const Requests& h);
  template <int Frames>
  void lateFrames(const FrameInput (&f)[Frames], const float* inL, const float* inR, float* outL,
                  float* outR, int cyclePos);
  struct InputState;
  struct LoopState;
  template <bool Cascaded>
  void takeInputState(InputState& s) const;
  template <bool Cascaded>
  void putInputState(const InputState& s);
  template <bool First, bool Last, bool Cascaded>
  FrameInput frameInput(const Block& b, InputState& s, F4 guarded, FrameInput* before);
  // The frames of a block at the nominal clock with nothing in the block to
  // change it, input side, feedback loop and outputs (SteadyFrames.h);
  // false, with nothing of the state changed, where the frames do not
  // qualify (a block of one frame found out late goes on to lateFrames and
  // returns true). room: the steady room, under whose least the frames are
  // checked in full.
  template <int Frames, bool HiCut>
  bool steadyFrames(const Block& b, const quelta::BlockQuotients& q, const float* inL,
                    const float* inR, float* outL, float* outR, int cyclePos, int room);
  // A block without a change from cycle position cyclePos: the steady form
  // where it qualifies, else the general one; the general one alone.
  // cyclePos kQuietCycle: somewhere in the quiet span, clear of every
  // boundary (no cycle position is INT32_MIN: they are clamped to half the
  // int range); exactCycle gives the position itself.
  template <int Frames, bool HiCut>
  void steadyBlock(const float* inL, const float* inR, float* outL, float* outR, int cyclePos);
  static constexpr int kQuietCycle = INT32_MIN;
  // A steady candidate outside the quiet span: its cycle position from the
  // song position, and from a quiet one the next span.
  template <int Frames, bool HiCut>
  void cycleSteadyBlock(const float* inL, const float* inR, float* outL, float* outR);
  int exactCycle(int cyclePos) const {
    return cyclePos == kQuietCycle ? quelta::cyclePositionAt(quotients, beatPosition) : cyclePos;
  }
  template <int Frames>
  void generalBlock(const float* inL, const float* inR, float* outL, float* outR, int cyclePos);
  // The input side of every frame of a block, on the state it takes from the
  // fields into s; the caller puts it back.
  template <int Frames>
  void inputSide(const Block& b, const float* inL, const float* inR, InputState& s,
                 FrameInput (&f)[Frames]);
  template <bool First, bool Last>
  int frameLoop(const Block& b, const quelta::BlockQuotients& q, const FrameInput& f,
                LoopState& s, int cyclePos, const Requests& h, F4& delayed);

  // Every settings change and every request raises the settings count
  // (release) after its stores; the audio thread reads it (acquire) before
  // the settings and rebuilds its block constants when it has moved.
  void settingsChanged() { settingsGeneration.fetch_add(1, std::memory_order_release); }
  // Raises a request flag after the values it hands over have been written.
  template <class T>
  void raiseRequest(Shared<T>& flag, T v) {
    flag.store(v, std::memory_order_release);
    settingsChanged();
  }

  // Parameter values as read back, by Parameter number.
  Shared<float> values[quelta::kNumParameters];
  // Their mapping, read by the audio thread.
  Shared<int> numIndex{0}, denIndex{0}, dlyx2On{0}, fbInvOn{0}, dlyInvOn{0}, rptInfOn{0};
  Shared<int> clockModeOn{0}, powerOn{1}, hiCutOn{0}, squareWave{1};
  Shared<float> delayMs{2000.0f}, syncedDelayValue{0.0f}, inputGainTarget{1.0f};
  Shared<float> outputGainTarget{1.0f}, vcoBase{1.0f}, clockFactor{1.0f}, fbSign{1.0f};
  Shared<float> dlySign{1.0f}, periodicWeight{0.0f}, envWeight{1.0f}, rateHz{0.1f};
  Shared<float> lfoPeriod{441000.0f}, lfoIncrement{1.4247586e-5f};
  Shared<float> tempo{quelta::kStartTempo};
  // The bits of the host's tempo answer the tempo was set from (the missing
  // answer's after the editor's): an answer with these bits changes nothing.
  Shared<std::uint64_t> tempoAnswer{std::bit_cast<std::uint64_t>(kNoTimeAnswer)};
  // The anti-aliasing coefficients a1, a2, b0, b1, b2.
  Shared<float> lpfCoefs[5] = {};

  // The sample-rate constants.
  int sampleRateInt = 44100;
  Shared<float> sampleRate{44100.0f};
  float smoothCoef = 0.0f, smoothCoefInv = 0.0f, hiCutCoef = 0.0f, hiCutCoefInv = 0.0f;
  float envCoef = 0.0f, envCoefInv = 0.0f, fadeGrowth = 0.0f;
  int fadeWindow = 0, boundaryWindow = 0, levelWindow = 4;

  // The audio state. Positions into the delay memory and the level ring are
  // indices; the two channels share them.
  float denormalOffset = 1e-10f;
  float delaySamples = 0.0f;
  float inputGain = 1.0f, outputGain = 1.0f, mixSmoothed = 0.5f;
  float depthSmoothed = 0.0f;  // after mixSmoothed: the smoothers' four lie together
  float feedbackSmoothed = 0.0f;
  // The write interpolation's inputs, the anti-aliasing sections (x1, x2, y1,
  // y2) and the read interpolation's inputs, both channels together.
  LanePair inHistory[4], lpf1[4], lpf2[4], outHistory[4];
  quelta::DelayMemory memory;
  LanePair levelRing[16];
  int levelPos = 0;
  LanePair levelSum, hiCutState, feedbackState;
  float envState = 0.0f;
  float lfoPhase = 0.0f;
  quelta::ClockState clock;
  float beatPosition = 0.0f;

  // Shared with the editor: the monitor values and the request flags.
  Shared<float> monitorPhase{0.0f}, peakLevel{0.0f}, clockPeriod{1.0f}, fadePos{1.0f};
  Shared<bool> repeatEngaged{false}, cycleIndicator{false};
  Shared<bool> peakResetRequest{false}, cycleIndicatorClear{false}, delayChanged{false};
  // Parameter kRptInf hands its fade restart and repeat state to the audio
  // thread: 0 none, 1 restart disengaged, 2 restart engaged.
  Shared<int> repeatRequest{0};
  Shared<unsigned> settingsGeneration{1};

  // The block constants and the block quotients for blocks of every length,
  // formed anew when the settings count or the host's tempo has moved (a
  // block without frames forms the quotients when their operands' bits
  // have changed).
  std::unique_ptr<Block> block;
  unsigned blockGeneration = 0;
  quelta::BlockQuotients quotients;
  // The settings count the frame path last formed them at.
  unsigned frameGeneration = 0;
  // The frames the next short blocks may take in the steady form on the
  // delay cycle's test alone: a steady block leaves the clock, fade, repeat
  // and power as they were, moves both positions by its length and takes it
  // off the room. Every other block, and every block after a change, leaves
  // 0, where the steady form tests it all (a block without frames moves nothing).
  int steadyRoom = 0;
};

// The host's tempo answer: a non-finite tempo keeps the old one. Its bits go
// down before the tempo; the editor clears them (release) after its own tempo,
// which a block that sees them cleared (acquire) then overwrites.
inline bool DelayEngine::takeHostTempo(double hostTempo) {
  const std::uint64_t answer = std::bit_cast<std::uint64_t>(hostTempo);
  if (answer == tempoAnswer.load(std::memory_order_acquire)) [[likely]] return false;
  if (!std::isfinite(hostTempo)) return false;
  tempoAnswer.store(answer, std::memory_order_relaxed);
  const float old = tempo.load(std::memory_order_relaxed);
  const double t = hostTempo < quelta::kMinTempo
                       ? quelta::kMinTempo
                       : (hostTempo > quelta::kMaxTempo ? quelta::kMaxTempo : hostTempo);
  tempo.store(static_cast<float>(t), std::memory_order_relaxed);
  if (tempo.load(std::memory_order_relaxed) == old) return false;
  if (clockModeOn.load(std::memory_order_relaxed)) updateSyncedDelay();
  return true;
}
