/*
 * Turns mouse movement into parameter values for a knob, an invisible slider, a switch and two
 * buttons. Button and modifier state is read from the drawing context, not from the event's
 * argument, so each pass acts on the state at that moment. A drag opens an edit, then each pass
 * sets a value, reports a change and gives the window idle time. AcceleratedDrag opens the edit in
 * begin but never closes it: the control that owns it must call endEdit when a pass returns false,
 * on release or on cancel.
 */
#include "CustomControls.h"

#include "AEffGUIEditor.h"
#include "CPresetSystemEffect.h"

#include <cmath>

namespace {

// Without a context no button counts as down, so presses are refused and running drags end on
// their next pass.
long liveState(CDrawContext* context) { return context != nullptr ? context->getMouseButtons() : 0; }

float limited(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// All four edges count as inside: in a rectangle from 0 to 10, both 0 and 10 are hits.
bool insideWithEdges(const CRect& rect, const CPoint& where) {
  return where.h >= rect.left && where.h <= rect.right && where.v >= rect.top && where.v <= rect.bottom;
}

}  // namespace

// --- AcceleratedDrag -----------------------------------------------------

bool AcceleratedDrag::begin(CControl& control, CDrawContext* context, const CPoint& click) {
  const long state = liveState(context);
  range = control.getMax() - control.getMin();
  const float divisor = (state & kShift) ? 4000.0f : 1000.0f;
  // The value change per unit of distance: a range of 1 without Shift gives 0.001.
  factor = range / divisor;
  startValue = control.getValue();
  rememberedState = state;
  clickPoint = click;
  lastDistance = 0.0f;

  // The edit must be open before the first report, which sends the value still unchanged.
  control.beginEdit();
  control.report(context);
  CPoint tracking = click;
  if (context != nullptr) context->getMouseLocation(tracking);
  control.doIdleStuff();
  // Both points start where the pointer is now, while clickPoint keeps the place of the event. If
  // the two agree, the first pass has distance 0 and leaves the value alone.
  lastPoint = tracking;
  virtualPoint = tracking;
  return pass(control, context, click);
}

bool AcceleratedDrag::pass(CControl& control, CDrawContext* context, const CPoint& where) {
  const long state = liveState(context);
  const int dy = lastPoint.v - where.v;
  const int dx = where.h - lastPoint.h;
  lastPoint = where;
  // Up and right raise the value, and upward movement counts double. The power of 1.4 adds
  // acceleration: 1 stays 1, but 10 becomes about 25. Moving up 5 thus gives t = 10, shifts the
  // virtual point about 25 and, after halving, adds about 0.0125 to a value with range 1 at normal
  // speed.
  const auto t = static_cast<float>(2 * dy + dx);
  const auto magnitude = static_cast<float>(std::pow(static_cast<double>(std::fabs(t)), 1.4));
  const float m = t < 0.0f ? -magnitude : magnitude;
  const float movedX = static_cast<float>(virtualPoint.h) + m;
  virtualPoint.h = static_cast<CCoord>(movedX);
  const float alongX = static_cast<float>(virtualPoint.h - clickPoint.h) * 0.5f;
  const auto alongY = static_cast<float>(clickPoint.v - virtualPoint.v);
  const float d = alongX + alongY;
  lastDistance = d;

  if (state != rememberedState) {
    // The value stays where it is; only the speed from here on changes.
    const float divisor = (state & kShift) ? 5000.0f : 1000.0f;
    rememberedState = state;
    const float newFactor = range / divisor;
    const float factorChange = factor - newFactor;
    const float shift = factorChange * d;
    // Moves the start so that start + d * factor stays equal across the change. With d = 100, a
    // start of 0.3 and a factor going from 0.001 to 0.0002, the start becomes 0.38, and 0.38 +
    // 0.02 is the same 0.4 as before.
    startValue = startValue + shift;
    factor = newFactor;
  }
  const float moved = d * factor;
  // Limits the result but not the distance: after a drag past an end, the overshoot must be
  // dragged back before the value moves again.
  control.setValue(limited(startValue + moved, control.getMin(), control.getMax()));
  control.reportIfDirty(context);
  control.doIdleStuff();
  // False means that the left button is up, and the caller must then end the edit.
  return (state & kLButton) != 0;
}

// --- CAnimKnob2 ----------------------------------------------------------

CMouseEventResult CAnimKnob2::onMouseDown(CDrawContext* context, CPoint& where, long) {
  if (!bMouseEnabled) return kMouseEventNotHandled;
  const long state = liveState(context);
  if (!(state & kLButton)) return kMouseEventNotHandled;
  // Exactly left button and Control resets to the default value; no drag starts, so dragging stays
  // false.
  if (state == (kLButton | kControl)) {
    setValue(defaultValue);
    reportIfDirty(context);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  const bool alt = (state & kAlt) != 0;
  // Alt reverses the knob mode for this one drag: linear mode becomes circular, and any other mode
  // becomes linear.
  linear = (AEffGUIEditor::getKnobMode() == kLinearMode) != alt;
  dragging = true;
  bool held;
  if (linear) {
    held = linearDrag.begin(*this, context, where);
  } else {
    CPoint local(where.h - size.left, where.v - size.top);
    // Remembers the last value accepted from the pointer's angle; the next passes compare against
    // it to detect a jump over the gap.
    angleValue = valueFromPoint(local);
    halfRange = (vmax - vmin) * 0.5f;
    beginEdit();
    report(context);
    CPoint tracking = where;
    if (context != nullptr) context->getMouseLocation(tracking);
    doIdleStuff();
    held = circularPass(context, tracking);
  }
  // The button may already be up after the first pass. The edit is then closed here, because no
  // move or up event is requested.
  if (held) return kMouseEventHandled;
  dragging = false;
  endEdit();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CAnimKnob2::circularPass(CDrawContext* context, CPoint where) {
  const long state = liveState(context);
  where.offset(-size.left, -size.top);
  const float v = valueFromPoint(where);
  // A jump of more than half the range means that the pointer crossed the gap between the ends.
  // With range 0 to 1 and angleValue 0.9, a pointer at 0.1 pins the value to 1. angleValue stays
  // at 0.9, so the knob remains pinned until the pointer is back within 0.5 of it, for example at
  // 0.45.
  if (angleValue - v > halfRange) {
    setValue(vmax);  // crossed the gap coming from the maximum end
  } else if (v - angleValue > halfRange) {
    setValue(vmin);  // crossed it coming from the minimum end
  } else {
    setValue(v);
    angleValue = v;
  }
  reportIfDirty(context);
  doIdleStuff();
  return (state & kLButton) != 0;
}

bool CAnimKnob2::dragPass(CDrawContext* context, CPoint& where) {
  return linear ? linearDrag.pass(*this, context, where) : circularPass(context, where);
}

CMouseEventResult CAnimKnob2::onMouseMoved(CDrawContext* context, CPoint& where, long) {
  if (!dragging) return kMouseMoveEventHandledButDontNeedMoreEvents;
  if (dragPass(context, where)) return kMouseEventHandled;
  dragging = false;
  endEdit();
  return kMouseMoveEventHandledButDontNeedMoreEvents;
}

CMouseEventResult CAnimKnob2::onMouseUp(CDrawContext* context, CPoint& where, long) {
  if (!dragging) return kMouseEventHandled;
  // One last pass takes in the release position; its result does not matter, as the drag ends
  // either way.
  dragPass(context, where);
  dragging = false;
  endEdit();
  return kMouseEventHandled;
}

void CAnimKnob2::onMouseCancel() {
  // A cancel keeps the value set last and closes the edit if one is open.
  if (!dragging) return;
  dragging = false;
  endEdit();
}

// --- CInvisibleSlider ----------------------------------------------------

CInvisibleSlider::CInvisibleSlider(const CRect& size, CControlListener* listener, long tag)
    : CControl(size, listener, tag, nullptr) {}

// There is nothing to paint, but the flag must be cleared or the slider would keep asking for
// redraws.
void CInvisibleSlider::draw(CDrawContext*) { setDirty(false); }

CMouseEventResult CInvisibleSlider::onMouseDown(CDrawContext* context, CPoint& where, long) {
  if (!bMouseEnabled || !(liveState(context) & kLButton)) return kMouseEventNotHandled;
  dragging = true;
  // False means that the button came up during the press; begin has opened the edit, so it is
  // closed here.
  if (drag.begin(*this, context, where)) return kMouseEventHandled;
  dragging = false;
  endEdit();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CInvisibleSlider::onMouseMoved(CDrawContext* context, CPoint& where, long) {
  if (!dragging) return kMouseMoveEventHandledButDontNeedMoreEvents;
  if (drag.pass(*this, context, where)) return kMouseEventHandled;
  dragging = false;
  endEdit();
  return kMouseMoveEventHandledButDontNeedMoreEvents;
}

CMouseEventResult CInvisibleSlider::onMouseUp(CDrawContext* context, CPoint& where, long) {
  if (!dragging) return kMouseEventHandled;
  // The release position still counts towards the value before the edit closes.
  drag.pass(*this, context, where);
  dragging = false;
  endEdit();
  return kMouseEventHandled;
}

void CInvisibleSlider::onMouseCancel() {
  if (!dragging) return;
  dragging = false;
  endEdit();
}

bool CInvisibleSlider::onWheel(CDrawContext* context, const CPoint&, float distance) {
  if (!bMouseEnabled) return false;
  float delta = wheelInc * distance;
  if (liveState(context) & kShift) delta = delta * 0.1f;
  const float before = getValue();
  // With wheelInc 0.1 and distance -1, a value of 0.05 stops at a minimum of 0. With Shift the
  // same step is 0.01 and gives 0.04.
  const float after = limited(before + delta, vmin, vmax);
  setValue(after);
  // At a limit nothing is reported, yet the event still counts as used.
  if (after != before) {
    beginEdit();
    report(context);
    endEdit();
  }
  return true;
}

// --- VantrySwitch --------------------------------------------------------

CMouseEventResult VantrySwitch::onMouseDown(CDrawContext* context, CPoint& where, long) {
  // Hands the base class the live button state in place of the event's; the rest of the behaviour
  // is inherited.
  return CHorizontalSwitch::onMouseDown(context, where, liveState(context));
}

CMouseEventResult VantrySwitch::onMouseMoved(CDrawContext* context, CPoint& where, long) {
  return CHorizontalSwitch::onMouseMoved(context, where, liveState(context));
}

// --- VantryKickButton ----------------------------------------------------

CMouseEventResult VantryKickButton::onMouseDown(CDrawContext* context, CPoint& where, long) {
  if (!bMouseEnabled) return kMouseEventNotHandled;
  const long state = liveState(context);
  const long modifiers = liveState(context);
  // Control wins over Shift when both are held. The step is set before the button test, so even a
  // refused press changes it.
  step = (modifiers & kControl) ? 100.0f : ((modifiers & kShift) ? 10.0f : 1.0f);
  if (!(state & kLButton)) return kMouseEventNotHandled;
  pressValue = getValue();
  // The state is read afresh and may have dropped to 0 since the test above. The button then flips
  // and reports at once, without an edit or tracking.
  if (liveState(context) != 0) {
    beginEdit();
    tracking = true;
    trackPass(context, where);
    if (liveState(context) & kLButton) return kMouseEventHandled;
    tracking = false;
    endEdit();
  } else {
    setValue(getValue() == 0.0f ? 1.0f : 0.0f);
    report(context);
  }
  finish(context);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void VantryKickButton::trackPass(CDrawContext* context, const CPoint& where) {
  // Inside the button the value is the opposite of the one at the press, outside it goes back:
  // from 0, it is 1 inside and 0 outside. Crossing the edge reports each change.
  const float pressed = pressValue == 0.0f ? 1.0f : 0.0f;
  setValue(insideWithEdges(size, where) ? pressed : pressValue);
  reportIfDirty(context);
  doIdleStuff();
}

void VantryKickButton::finish(CDrawContext* context) {
  // Reports 0 even if the value is 0 already, so a completed press ends with a report of 0. A
  // plain click sends 1, then 0.
  setValue(0.0f);
  report(context);
}

CMouseEventResult VantryKickButton::onMouseMoved(CDrawContext* context, CPoint& where, long) {
  if (!tracking) return kMouseMoveEventHandledButDontNeedMoreEvents;
  trackPass(context, where);
  if (liveState(context) & kLButton) return kMouseEventHandled;
  tracking = false;
  endEdit();
  finish(context);
  return kMouseMoveEventHandledButDontNeedMoreEvents;
}

CMouseEventResult VantryKickButton::onMouseUp(CDrawContext* context, CPoint& where, long) {
  if (!tracking) return kMouseEventHandled;
  // Must come before finish, so that a release inside the button counts as pressed before the
  // value drops to 0.
  trackPass(context, where);
  tracking = false;
  endEdit();
  finish(context);
  return kMouseEventHandled;
}

void VantryKickButton::onMouseCancel() {
  if (!tracking) return;
  tracking = false;
  endEdit();
  // Unlike finish, a cancel puts the value back without reporting it.
  setValue(0.0f);
}

// --- VantryOnOffButton ---------------------------------------------------

void VantryOnOffButton::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    // The lower half of the bitmap is the on picture: with a height of 40, on starts at 20.
    const CCoord y = stepIndex(getValue(), 2) == 1 ? pBackground->getHeight() / 2 : 0;
    if (bTransparencyEnabled)
      pBackground->drawTransparent(context, size, CPoint(0, y));
    else
      pBackground->draw(context, size, CPoint(0, y));
  }
  setDirty(false);
}

void VantryOnOffButton::mouse(CDrawContext* context, CPoint&, long) {
  if (!bMouseEnabled || !(liveState(context) & kLButton)) return;
  beginEdit();
  report(context);
  doIdleStuff();
  // Flips between step 0 and step 1. The listener has already received the old value inside this
  // edit and now gets the new one, so one click makes two reports.
  setValue(stepValue(1 - stepIndex(getValue(), 2), 2));
  report(context);
  doIdleStuff();
  endEdit();
}
