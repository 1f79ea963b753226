#pragma once
// What the editor reads from the delay besides its parameters, and the one
// thing it sets directly: the monitor values and the tempo. The effect offers
// them; the editor knows the effect only through this and the preset layer.
//
// Threads: the editor window's thread, while the audio thread processes.

class EditorMonitor {
 public:
  virtual ~EditorMonitor() = default;

  // The sweep phase (radians), the level for the meter, the delay as the
  // clock stretches it and the set delay (whole milliseconds), and whether a
  // delay-cycle boundary passed. Each query restarts the peak and clears the
  // indicator.
  virtual void getMonitorState(float& phase, float& peak, int& effectiveMs, int& nominalMs, bool& cycleFlag) = 0;
  // Beats per minute, 40 to 400.
  virtual float getTempo() const = 0;
  // tempo = value × 400, at least 40.
  virtual void setTempoFromEditor(float value) = 0;
};
