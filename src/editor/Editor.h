#pragma once
// The plug-in's window: the 870 × 101 front panel with its knobs, buttons,
// four-digit LED display, lamps and headroom meter, and the preset browser
// along the bottom edge (the base class).
//
// The effect creates one Editor with itself and keeps it for its whole life;
// the window, the frame and the controls exist only from open to close. The
// frame owns the controls; the members below only reach them.
//
// Threads: the editor window's thread, except setParameter, which may come
// from any thread (automation on the audio thread, MIDI, program changes): it
// only stores the request in atomics, and the next idle pass sets the
// controls. Nothing it does draws, allocates or locks.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>

#include "quelta/PanelLayout.h"

#include "AboutScreen.h"
#include "CPresetSystemEditor.h"
#include "CustomControls.h"
#include "EditorMonitor.h"

class Editor : public CPresetSystemEditor {
 public:
  // dialogs: the browser's file dialogs; null takes the system's.
  Editor(CPresetSystemEffect* effect, EditorMonitor* monitor, std::unique_ptr<FileDialogs> dialogs = nullptr);
  ~Editor() override;

  // Builds the frame and all controls with the parameters' present values.
  // False when no window could be made (no display, the parent is not a
  // window): then nothing stays open.
  bool open(void* parentWindow) override;
  void close() override;
  // The redraw pass, then the display, the lamps and the meter from the
  // monitor values, then the browser's idle. Nothing moves while the about
  // screen is shown.
  void idle() override;
  // Any thread.
  void setParameter(VstInt32 index, float value) override;

  void valueChanged(CDrawContext* context, CControl* control) override;

  // The four-digit display; leading zeros are blank.
  virtual void showNumber(float value);
  virtual void blankDisplay();

  // Digit values: d / 11 shows digit d, 10 / 11 the blank frame.
  static float digitValue(int digit) { return static_cast<float>(digit) / 11.0f; }
  static constexpr float kBlankDigit = 10.0f / 11.0f;
  // The two set buttons' step in "DlyTime" per millisecond, and the sliders'
  // limits and wheel step (√ of the delay time per notch).
  static constexpr float kSetSliderMin = 1.0f / 6402.0f;
  static constexpr float kSetSliderMax = 6401.0f / 6402.0f;
  static constexpr float kSliderWheelStep = 0.0012539185f;
  static constexpr float kKnobWheelStep = 0.03125f;
  static constexpr std::uint32_t kHoldMs = 500;

  // For tests and the frame's inspection.
  CAnimKnob2* getKnob(long tag) const;
  CControl* getControl(long tag) const;
  CAbout* getAboutBox() const { return aboutBox; }
  bool isClockEditHeld() const { return clockEditHold; }
  bool isDelayEditHeld() const { return delayEditHold; }
  bool isBlinkDark() const { return blinkOn; }

 protected:
  void applyPendingParameters();
  float parameter(VstInt32 index);
  bool isOn(VstInt32 index);
  void setBothSliders(float value);

  EditorMonitor* monitor;
  // Every strip, held from the first opening until the editor goes, so that
  // opening the window again decodes nothing (about 5 MB once per process).
  CBitmap* keptStrips[std::size(quelta::kBitmaps)] = {};

  bool clockEditHold = false;
  std::uint32_t clockEditTime;
  bool delayEditHold = false;
  std::uint32_t delayEditTime;
  bool blinkOn = false;
  std::uint32_t blinkTime;
  float meterFloor;
  float meterFallMs = 500.0f;
  std::uint32_t lastIdleTime;

  CAnimKnob2* inputKnob = nullptr;
  CAnimKnob2* outputKnob = nullptr;
  CAnimKnob2* feedbackKnob = nullptr;
  CAnimKnob2* mixKnob = nullptr;
  CAnimKnob2* manVcoKnob = nullptr;
  CAnimKnob2* depthKnob = nullptr;
  CAnimKnob2* waveformKnob = nullptr;
  CAnimKnob2* rateKnob = nullptr;
  VantryOnOffButton* hiCutButton = nullptr;
  VantryOnOffButton* fbInvButton = nullptr;
  VantryOnOffButton* dlyInvButton = nullptr;
  VantryOnOffButton* rptInfButton = nullptr;
  VantryOnOffButton* dlyx2Button = nullptr;
  VantryOnOffButton* powerButton = nullptr;
  CMovieBitmap* headroomMeter = nullptr;
  CMovieBitmap* digit1 = nullptr;
  CMovieBitmap* digit2 = nullptr;
  CMovieBitmap* digit3 = nullptr;
  CMovieBitmap* digit4 = nullptr;
  CMovieBitmap* statusLeds = nullptr;
  CMovieBitmap* bypassLed = nullptr;
  CMovieBitmap* rateLed = nullptr;
  CAbout* aboutBox = nullptr;
  VantryKickButton* leftSetButton = nullptr;
  VantryKickButton* rightSetButton = nullptr;
  CInvisibleSlider* setSlider = nullptr;
  CInvisibleSlider* displaySlider = nullptr;
  VantrySwitch* modeSwitch = nullptr;

  // setParameter's requests: bit i for parameter i (0 to 15), and the value
  // given for parameter 3, which the sliders show as √value.
  std::atomic<std::uint32_t> pendingParameters{0};
  std::atomic<float> pendingDelayValue{0.0f};
};
