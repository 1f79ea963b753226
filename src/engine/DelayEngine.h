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
// CONTRACT (the plug-in shell is written against these operations; the engine
// implementation may add to them but keeps their meaning):

#include <optional>

class DelayEngine {
 public:
  // Start values, delay memory for 44100 Hz, rate constants, cleared state.
  DelayEngine();
  ~DelayEngine();
  DelayEngine(const DelayEngine&) = delete;
  DelayEngine& operator=(const DelayEngine&) = delete;

  // Applies a sound-parameter value (index 0..17) to the engine fields.
  // Values are limited to 0..1; NaN changes nothing; other indices are ignored.
  void setParameter(int index, float value);
  // The value field of a sound parameter (index 0..17), else 0.
  float getParameter(int index) const;

  // The effect's program switch first turns the clock mode off so that the
  // program's delay time is accepted: clockModeValue 0, clockModeOn 0,
  // delayChanged false.
  void resetClockMode();

  // hostSampleRate: the rate last set by the host (any float; out-of-range,
  // NaN and infinite rates count as 44100 Hz).
  void resume(float hostSampleRate);
  void suspend();

  // One host block. inR may equal inL (input 1 not connected); outR null means
  // one output that gets the mean of both channels. hostTempo / hostPpqPos are
  // the host time answers (empty when the host gave none), asked in that order.
  void process(const float* inL, const float* inR, float* outL, float* outR, int sampleFrames,
               std::optional<double> hostTempo, std::optional<double> hostPpqPos);

  // Editor operations.
  void getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs,
                       bool& cycleFlag);
  float getTempo() const;
  void setTempoFromEditor(float value);

  // What the parameter display texts are made from.
  struct DisplayValues {
    float inputGainTarget, outputGainTarget, mixValue, delayMs, feedbackValue, manVcoValue,
        depthValue, waveformValue, rateHz;
    bool dlyx2On, dlyInvOn, hiCutOn, fbInvOn, rptInfOn, powerOn, clockModeOn;
    int numIndex, denIndex;
  };
  DisplayValues displayValues() const;
};
