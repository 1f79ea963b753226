/*
 * Turns pointer events on the browser's buttons and step switch into values, and values into
 * frames of a bitmap strip. A press sets the held value, opens an edit and runs its command or
 * report; later pointer events keep the press alive until release closes the edit and puts the
 * value back to rest. The held flag ties each beginEdit to one endEdit, however the press ends.
 * The on/off button stands apart: it has no held phase and changes state within a single mouse
 * call.
 */
#include "PresetBrowserControls.h"

#include "CFrame.h"

#include <cmath>

namespace browser {

// The 0.5 rounds to the nearest third before truncation: 0.34 gives 1.52 and frame 1, 0.67 gives
// 2.51 and frame 2, and 0 gives 0.5 and frame 0.
int buttonFrameFor(float value) { return static_cast<int>(std::trunc(static_cast<double>(value) * 3.0 + 0.5)); }

// The comparisons are exact, which works because the states are set from these same constants. A
// value in between, such as 0.7, shows the rest frame.
int rockerFrameFor(float value) {
  if (value == kStepRightHeld) return 4;
  if (value == kStepLeftHeld) return 3;
  if (value == kStepRightHover) return 2;
  if (value == kStepLeftHover) return 1;
  return 0;
}

}  // namespace browser

namespace {

// The step switch keeps tracking while one of these is down, whatever modifier keys are held; the
// file and store buttons demand the left button alone.
constexpr long kAnyMouseButton = kLButton | kMButton | kRButton;


// The shared drawing of the file and store buttons: the frame the value
// selects, below the bitmap offset.
void drawKickFrame(CControl* control, CBitmap* bitmap, CDrawContext* context, CCoord heightOfOneImage) {
  // Brings the value into the control's range first, so that the frame is chosen from a legal
  // value.
  control->bounceValue();
  if (bitmap != nullptr) {
    CPoint from = control->getOffset();
    // With images 20 high, a value of 0.67 selects frame 2 and starts 40 below the offset.
    from.v += browser::buttonFrameFor(control->getValue()) * heightOfOneImage;
    if (control->getTransparency())
      bitmap->drawTransparent(context, control->getViewSize(), from);
    else
      bitmap->draw(context, control->getViewSize(), from);
  }
  // Cleared even without a bitmap; otherwise the control would ask for a redraw on each pass.
  control->setDirty(false);
}

}  // namespace

// --- CSaveLoadButton -----------------------------------------------------

CSaveLoadButton::CSaveLoadButton(CRect size, CPresetSystemListener* listener, long tag, CCoord heightOfOneImage,
                                 CBitmap* background, const CPoint& offset, long command)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset),
      command(command),
      presetListener(listener) {}

CSaveLoadButton::~CSaveLoadButton() = default;

void CSaveLoadButton::draw(CDrawContext* context) { drawKickFrame(this, pBackground, context, heightOfOneImage); }

CMouseEventResult CSaveLoadButton::onMouseDown(CDrawContext* context, CPoint&, long buttons) {
  // The frame supplies the owner window for the dialog, so without one the press is refused before
  // any state changes.
  if (!bMouseEnabled || pParentFrame == nullptr || context == nullptr || presetListener == nullptr)
    return kMouseEventNotHandled;
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  setValue(browser::kPressedValue);
  beginEdit();
  held = true;
  void* ownerWindow = pParentFrame->getSystemWindow();
  // The commands start their dialog and return at once; the browser's idle
  // pass completes them.
  switch (command) {
    case 0: presetListener->loadBank(ownerWindow); break;
    case 1: presetListener->saveBank(ownerWindow); break;
    case 2: presetListener->loadPreset(ownerWindow); break;
    case 3: presetListener->savePreset(ownerWindow); break;
    case 4: presetListener->loadMidiSettings(ownerWindow); break;
    case 5: presetListener->saveMidiSettings(ownerWindow); break;
    case 6:
      // An exact match: left button with Control and Shift together still opens the chooser.
      if (buttons == (kLButton | kControl))
        presetListener->clearDefaultBank();
      else
        presetListener->chooseDefaultBank(ownerWindow);
      break;
    default: break;
  }
  // Gives the window an idle pass during the press, so the held frame can appear before the button
  // comes up.
  doIdleStuff();
  // A modifier or second button ends the press here, after the command has run. Clearing the
  // default bank takes this path, since it needs Control.
  if (buttons != kLButton) {
    release();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  return kMouseEventHandled;
}

CMouseEventResult CSaveLoadButton::onMouseMoved(CDrawContext*, CPoint&, long buttons) {
  // Pressing a modifier key or another button during the drag also ends it, as does a move with no
  // button down.
  if (buttons != kLButton) {
    release();
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  doIdleStuff();
  return kMouseEventHandled;
}

CMouseEventResult CSaveLoadButton::onMouseUp(CDrawContext*, CPoint&, long) {
  release();
  return kMouseEventHandled;
}

void CSaveLoadButton::onMouseCancel() { release(); }

void CSaveLoadButton::release() {
  // Several paths can end one press, so a second call must do nothing; otherwise endEdit would run
  // without a matching beginEdit.
  if (!held) return;
  held = false;
  endEdit();
  setValue(0.0f);
  // Asks for a redraw even if the value drawn last was already 0.
  setDirty(true);
}

// --- CPSKickButton -------------------------------------------------------

CPSKickButton::CPSKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                             CBitmap* background, const CPoint& offset)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset) {}

CPSKickButton::~CPSKickButton() = default;

void CPSKickButton::draw(CDrawContext* context) { drawKickFrame(this, pBackground, context, heightOfOneImage); }

CMouseEventResult CPSKickButton::onMouseDown(CDrawContext* context, CPoint&, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  setValue(browser::kPressedValue);
  beginEdit();
  held = true;
  // The listener is called while the value is still 0.67 and the edit is open. This is the one
  // report of the press.
  if (listener != nullptr) listener->valueChanged(context, this);
  doIdleStuff();
  // With a modifier held the button returns to rest at once; the report has already gone out.
  if (buttons != kLButton) {
    release();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  return kMouseEventHandled;
}

CMouseEventResult CPSKickButton::onMouseMoved(CDrawContext*, CPoint&, long buttons) {
  if (buttons != kLButton) {
    release();
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  doIdleStuff();
  return kMouseEventHandled;
}

CMouseEventResult CPSKickButton::onMouseUp(CDrawContext*, CPoint&, long) {
  release();
  return kMouseEventHandled;
}

void CPSKickButton::onMouseCancel() { release(); }

// The release is not reported; the value differs from the one drawn last, so
// the button is drawn at rest on the next redraw pass.
void CPSKickButton::release() {
  // A press that ended in onMouseDown may still be followed by a cancel, which must not close the
  // edit twice.
  if (!held) return;
  held = false;
  endEdit();
  setValue(0.0f);
}

// --- CPSOnOffButton ------------------------------------------------------

CPSOnOffButton::CPSOnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : COnOffButton(size, listener, tag, background, kPreListenerUpdate) {}

CPSOnOffButton::~CPSOnOffButton() = default;

void CPSOnOffButton::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    // The strip holds three equal frames: a bitmap 60 high has frames of 20, and the on value 2/3
    // starts at 40.
    const CCoord frameHeight = pBackground->getHeight() / 3;
    const CPoint from(0, browser::buttonFrameFor(getValue()) * frameHeight);
    if (bTransparencyEnabled)
      pBackground->drawTransparent(context, size, from);
    else
      pBackground->draw(context, size, from);
  }
  setDirty(false);
}

void CPSOnOffButton::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  // -1 means that the caller passed no button state, so the live state is read; without a context
  // that counts as no button and the click is ignored.
  if (button == -1) button = context != nullptr ? context->getMouseButtons() : 0;
  if (!(button & kLButton)) return;
  // Testing the frame rather than the value makes the hover value count as off: 0.34 is frame 1
  // and turns on, 2/3 is frame 2 and turns off.
  setValue(browser::buttonFrameFor(getValue()) == 2 ? 0.0f : browser::kOnValue);
  // Runs before the report, so the new state can be on screen before the listener starts its work.
  doIdleStuff();
  if (listener != nullptr) listener->valueChanged(context, this);
}

// --- CPSRockerSwitch -----------------------------------------------------

CPSRockerSwitch::CPSRockerSwitch(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                                 CBitmap* background, const CPoint& offset, long style)
    : CRockerSwitch(size, listener, tag, heightOfOneImage, background, offset, style) {}

CPSRockerSwitch::~CPSRockerSwitch() = default;

void CPSRockerSwitch::draw(CDrawContext* context) {
  if (pBackground == nullptr) return;
  pBackground->draw(context, size, CPoint(0, browser::rockerFrameFor(getValue()) * heightOfOneImage));
  setDirty(false);
}

// With left 10 and right 50 the middle is 30. Both tests include their edges, and the left one
// comes first, so 30 gives -1 and 31 gives 1. Outside the switch the result is the value stored at
// the press.
float CPSRockerSwitch::heldValueAt(const CPoint& where) const {
  const CCoord middle = size.left + (size.right - size.left) / 2;
  if (where.h >= size.left && where.v >= size.top && where.h <= middle && where.v <= size.bottom)
    return browser::kStepLeftHeld;
  if (where.h >= middle && where.v >= size.top && where.h <= size.right && where.v <= size.bottom)
    return browser::kStepRightHeld;
  return entryValue;
}

CMouseEventResult CPSRockerSwitch::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  // Must be read before trackPass changes the value. Starting lastSet from it makes the first pass
  // report: a press on the left half from hover goes from -0.5 to -1.
  entryValue = getValue();
  lastSet = entryValue;
  held = true;
  beginEdit();
  trackPass(context, where);
  return kMouseEventHandled;
}

CMouseEventResult CPSRockerSwitch::onMouseMoved(CDrawContext* context, CPoint& where, long buttons) {
  // The drag ends once no button is down, which covers a button released without an up event
  // reaching the switch.
  if (!(buttons & kAnyMouseButton)) {
    release();
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  trackPass(context, where);
  return kMouseEventHandled;
}

CMouseEventResult CPSRockerSwitch::onMouseUp(CDrawContext*, CPoint&, long) {
  release();
  return kMouseEventHandled;
}

void CPSRockerSwitch::onMouseCancel() { release(); }

// A half held still is reported once: the report comes when the value
// differs from the one the previous pass set, however many pointer events
// arrive between two redraws.
void CPSRockerSwitch::trackPass(CDrawContext* context, const CPoint& where) {
  const float next = heldValueAt(where);
  setValue(next);
  const bool changed = next != lastSet;
  lastSet = next;
  // The value and lastSet are updated first, so the listener reads the new value. Dragging from
  // the left half to the right reports 1, and leaving the switch reports the entry value.
  if (changed && listener != nullptr) listener->valueChanged(context, this);
  doIdleStuff();
}

void CPSRockerSwitch::release() {
  // Makes a repeated end harmless and keeps endEdit paired with the beginEdit of the press.
  if (!held) return;
  held = false;
  endEdit();
  setValue(0.0f);
}
