#pragma once
// The editor window's own controls. Each reacts to the live mouse-button and
// modifier state read from the draw context (getMouseButtons), never to the
// button state handed in with the event.
//
// A drag is a press (onMouseDown), one pass per pointer event (onMouseMoved,
// with the position of the event) and an end (onMouseUp, or onMouseCancel when
// the window or the frame goes away mid-drag); nothing waits for the mouse.
//
// Threads: the thread of the editor window; setValue from any thread.

#include "CControls.h"

// The accelerated linear drag of the knobs and the delay-time areas: upward
// movement counts twice as much as movement to the right, and each step's
// movement is raised to the power 1.4, so fast movements go further per pixel
// than slow ones. A change of 1000 in the drag distance spans the whole range
// (4000 with Shift held at the click, 5000 once Shift is pressed later).
class AcceleratedDrag {
 public:
  // The press: begins the edit gesture, reports the unchanged value, runs one
  // idle pass and then the first pass at the click point. Answers whether the
  // left button is still held.
  bool begin(CControl& control, CDrawContext* context, const CPoint& click);
  // One pass for a pointer event at where. Answers whether the left button is
  // still held; the caller ends the gesture when it is not.
  bool pass(CControl& control, CDrawContext* context, const CPoint& where);

  // The drag distance d of the last pass.
  float distance() const { return lastDistance; }

 private:
  CPoint clickPoint;
  CPoint lastPoint;     // W
  CPoint virtualPoint;  // P
  float startValue = 0.0f;
  float factor = 0.0f;
  float range = 0.0f;
  long rememberedState = 0;
  float lastDistance = 0.0f;
};

class CAnimKnob2 : public CAnimKnob {
 public:
  using CAnimKnob::CAnimKnob;

  // Control+left click (nothing else held) resets to the default value with
  // no edit gesture. Otherwise a linear drag when the knob mode is linear and
  // Alt is not held (or the mode is another and Alt is held), else a drag
  // that follows the pointer's angle around the centre.
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

  bool isLinearDrag() const { return linear; }

 private:
  bool circularPass(CDrawContext* context, CPoint where);
  bool dragPass(CDrawContext* context, CPoint& where);

  AcceleratedDrag linearDrag;
  bool linear = true;
  bool dragging = false;
  float angleValue = 0.0f;  // A, the value of the angle last followed
  float halfRange = 0.0f;
};

// A drag area that draws nothing: the background and the controls below it
// stay visible.
class CInvisibleSlider : public CControl {
 public:
  CInvisibleSlider(const CRect& size, CControlListener* listener, long tag);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;
  // The wheel step per notch (a tenth with Shift), limited to [min, max];
  // a change is reported inside its own edit gesture.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

 private:
  AcceleratedDrag drag;
  bool dragging = false;
};

// The toolkit switch, fed with the live state.
class VantrySwitch : public CHorizontalSwitch {
 public:
  using CHorizontalSwitch::CHorizontalSwitch;

  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
};

// A kick button that records the size of the step its click asks for: 1, 10
// with Shift, 100 with Control. A press reports 1, the release 0; sliding off
// the button while held reports 0 and sliding back 1 again.
class VantryKickButton : public CKickButton {
 public:
  using CKickButton::CKickButton;

  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

  float step = 1.0f;

 private:
  void trackPass(CDrawContext* context, const CPoint& where);
  void finish(CDrawContext* context);

  float pressValue = 0.0f;  // e
  bool tracking = false;
};

// On from 0.5 up; a press toggles between 0.25 (off) and 0.75 (on) at once.
class VantryOnOffButton : public COnOffButton {
 public:
  using COnOffButton::COnOffButton;

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;
};
