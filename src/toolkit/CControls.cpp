/*
 * Turns mouse, wheel and key input into control values, and values back into pictures. The
 * strip-based controls draw through drawFrame, which shows one image out of a background whose
 * images lie one below another; the value picks the image. A drag sets the value, tells the
 * listener if the control is dirty, and runs doIdleStuff at each move. A press that calls
 * beginEdit relies on the release, the cancel or a move without the button to call endEdit. The
 * splash screen differs: its value says whether a separate modal view is open, and that view
 * paints the picture.
 */
#include "CControls.h"

#include "AEffGUIEditor.h"
#include "CFrame.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The frame's bitmap piece: the background drawn from offset + (0, y).
void drawFrame(CView* view, CBitmap* bitmap, CDrawContext* context, const CPoint& offset, CCoord y) {
  // A control without a background is allowed and simply paints nothing here.
  if (bitmap == nullptr) return;
  // The y shift selects the image: for image 3 of a strip with images 30 high, y is 90, so drawing
  // starts 90 pixels below the offset.
  const CPoint from(offset.h, offset.v + y);
  if (view->getTransparency())
    bitmap->drawTransparent(context, view->getViewSize(), from);
  else
    bitmap->draw(context, view->getViewSize(), from);
}

// Right and bottom edges count as inside: a rect from 10 to 30 accepts h = 30 as well as h = 10.
bool insideWithEdges(const CRect& rect, const CPoint& where) {
  return where.h >= rect.left && where.h <= rect.right && where.v >= rect.top && where.v <= rect.bottom;
}

}  // namespace

// --- CKnob ---------------------------------------------------------------

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
             const CPoint& offset)
    : CControl(size, listener, tag, background), startAngle(5.0f * kPi / 4.0f), rangeAngle(3.0f * kPi / 2.0f) {
  this->offset = offset;
  setHandleBitmap(handle);
}

CKnob::~CKnob() {
  if (pHandle != nullptr) pHandle->forget();
}

void CKnob::setHandleBitmap(CBitmap* handle) {
  // The new handle is remembered before the old one is forgotten, so setting the handle already
  // held cannot drop its last reference in between.
  if (handle != nullptr) handle->remember();
  if (pHandle != nullptr) pHandle->forget();
  pHandle = handle;
}

void CKnob::draw(CDrawContext* context) {
  drawFrame(this, pBackground, context, offset, 0);
  drawHandle(context);
  setDirty(false);
}

void CKnob::drawHandle(CDrawContext* context) {
  CPoint end;
  valueToPoint(end);
  // valueToPoint answers relative to the control's top left corner; this moves the point to the
  // coordinates used for drawing.
  end.offset(size.left, size.top);
  if (pHandle != nullptr) {
    const CCoord w = pHandle->getWidth();
    const CCoord h = pHandle->getHeight();
    // The far edges are the near edges plus the full size, so odd sizes lose no pixel: with w = 5
    // the rect runs from end.h - 2 to end.h + 3.
    pHandle->drawTransparent(context, CRect(end.h - w / 2, end.v - h / 2, end.h - w / 2 + w, end.v - h / 2 + h));
    return;
  }
  // Without a handle bitmap the handle is a line from the centre. Its shadow, one pixel right and
  // down, is drawn first so that the handle line lies on top.
  const CPoint centre(size.left + size.width() / 2, size.top + size.height() / 2);
  context->setFrameColor(colorShadowHandle);
  context->moveTo(CPoint(centre.h + 1, centre.v + 1));
  context->lineTo(CPoint(end.h + 1, end.v + 1));
  context->setFrameColor(colorHandle);
  context->moveTo(centre);
  context->lineTo(end);
}

// Takes a point relative to the control's top left corner and gives the value at its angle; the
// distance from the centre does not matter. On a 40 by 40 knob the point (20, 0) has the angle
// pi/2, so turned is 5pi/4 - pi/2 = 3pi/4, half of the 3pi/2 range, and the result is the middle
// value.
float CKnob::valueFromPoint(CPoint& point) const {
  const float dx = static_cast<float>(point.h) - static_cast<float>(size.width()) / 2.0f;
  // Vertical coordinates grow downwards but angles are counted with y upwards, hence the swapped
  // subtraction.
  const float dy = static_cast<float>(size.height()) / 2.0f - static_cast<float>(point.v);
  const float alpha = std::atan2(dy, dx);
  float turned = startAngle - alpha;  // clockwise from the start
  // The difference of two angles can lie outside one turn; it is brought into 0 to 2pi so that it
  // can be compared with rangeAngle.
  const float fullTurn = 2.0f * kPi;
  while (turned < 0.0f) turned += fullTurn;
  while (turned >= fullTurn) turned -= fullTurn;
  float result = turned / rangeAngle;
  // With the constructor's angles the gap spans 270 to 360 degrees of turn: 300 degrees gives the
  // maximum, 330 the minimum, and the exact middle, 315, still the maximum.
  if (result > 1.0f) {
    // In the gap between the two ends: the nearer end.
    result = turned > rangeAngle + (fullTurn - rangeAngle) / 2.0f ? 0.0f : 1.0f;
  }
  return vmin + result * (vmax - vmin);
}

// The inverse of valueFromPoint, at a radius that stays inset pixels within the smaller side. For
// a 40 by 40 knob with an inset of 3, the middle value has the angle pi/2 and gives the point (20,
// 3).
void CKnob::valueToPoint(CPoint& point) const {
  const float range = vmax - vmin;
  // When vmin equals vmax there is nothing to divide by, and the handle stays at the start angle.
  const float normal = range != 0.0f ? (getValue() - vmin) / range : 0.0f;
  const float alpha = startAngle - normal * rangeAngle;
  const float radius = static_cast<float>(std::min(size.width(), size.height())) / 2.0f - static_cast<float>(inset);
  point.h = static_cast<CCoord>(static_cast<float>(size.width()) / 2.0f + std::cos(alpha) * radius + 0.5f);
  point.v = static_cast<CCoord>(static_cast<float>(size.height()) / 2.0f - std::sin(alpha) * radius + 0.5f);
}

CMouseEventResult CKnob::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  // An exact match: Control with a further modifier starts a drag instead. The reset returns
  // before beginEdit because its result asks for no up event, which would have to close the edit.
  if (buttons == (kLButton | kControl)) {
    setValue(defaultValue);
    reportIfDirty(context);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  drag = Drag{};
  drag.mode = AEffGUIEditor::getKnobMode();
  drag.firstPoint = where;
  drag.lastPoint = where;
  drag.entryValue = getValue();
  drag.range = 200.0f;
  // 200 pixels of travel cover the whole range. For values from 0 to 1 that is 0.005 a pixel, so
  // 50 pixels change the value by 0.25; Shift divides the step by zoomFactor.
  drag.coef = (vmax - vmin) / drag.range;
  drag.modifiers = buttons & (kShift | kControl | kAlt);
  if (buttons & kShift) drag.coef /= zoomFactor;
  // From here an edit is open; onMouseUp, onMouseCancel or a move without the left button closes
  // it.
  beginEdit();
  CPoint local(where.h - size.left, where.v - size.top);
  // Circular mode jumps to the pointer at once. Relative circular mode only notes the angle to
  // measure from, and linear mode leaves the value alone until the pointer moves.
  if (drag.mode == kCircularMode) {
    setValue(valueFromPoint(local));
    reportIfDirty(context);
  } else if (drag.mode == kRelativCircularMode) {
    drag.previousAngleValue = valueFromPoint(local);
  }
  return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CDrawContext* context, CPoint& where, long buttons) {
  // The button is up although no release was handled, so the edit is closed here and no further
  // events are asked for.
  if (!(buttons & kLButton)) {
    endEdit();
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  CPoint local(where.h - size.left, where.v - size.top);
  float next = getValue();
  if (drag.mode == kLinearMode) {
    const long modifiers = buttons & (kShift | kControl | kAlt);
    if (modifiers != drag.modifiers) {
      // A modifier change continues from the present value at the new speed.
      drag.modifiers = modifiers;
      drag.entryValue = getValue();
      drag.firstPoint = where;
      drag.coef = (vmax - vmin) / drag.range;
      if (modifiers & kShift) drag.coef /= zoomFactor;
    }
    // Up and right both raise the value, and they add up: 30 pixels up and 20 right count as 50.
    // The distance is taken from firstPoint, not the last move, so travel beyond an end has to be
    // retraced before the value leaves that end.
    const auto diff = static_cast<float>((drag.firstPoint.v - where.v) + (where.h - drag.firstPoint.h));
    next = drag.entryValue + diff * drag.coef;
  } else if (drag.mode == kRelativCircularMode) {
    const float angleValue = valueFromPoint(local);
    // Only the change of angle counts, so the value does not jump to the pointer. Going from 0.98
    // to 0.02 over the gap gives -0.96, more than half the range, and is dropped;
    // previousAngleValue still moves on, so the next move is measured from the new side.
    float delta = angleValue - drag.previousAngleValue;
    const float half = (vmax - vmin) / 2.0f;
    if (delta > half || delta < -half) delta = 0.0f;  // across the gap
    drag.previousAngleValue = angleValue;
    next = getValue() + delta;
  } else {
    next = valueFromPoint(local);
  }
  // Linear and relative moves can overshoot, so the result is held to the range before it is set.
  if (next > vmax) next = vmax;
  if (next < vmin) next = vmin;
  setValue(next);
  drag.lastPoint = where;
  reportIfDirty(context);
  doIdleStuff();
  return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CDrawContext*, CPoint&, long) {
  endEdit();
  return kMouseEventHandled;
}

// The value reached so far is kept; only the edit is closed.
void CKnob::onMouseCancel() { endEdit(); }

// One step is a complete edit of its own, for input that has no release. At an end of the range
// nothing is set or reported, but the result is still true: the input counts as used. Only a
// disabled knob answers false.
bool CKnob::stepValue(CDrawContext* context, float delta) {
  if (!bMouseEnabled) return false;
  const float before = getValue();
  float next = before + delta;
  if (next > vmax) next = vmax;
  if (next < vmin) next = vmin;
  if (next != before) {
    beginEdit();
    setValue(next);
    report(context);
    endEdit();
  }
  return true;
}

bool CKnob::onWheel(CDrawContext* context, const CPoint&, float distance) {
  if (!bMouseEnabled) return false;
  float delta = wheelInc * distance;
  // The wheel event brings no modifiers, so Shift is read from the context; without a context the
  // step stays at full size.
  if (context != nullptr && (context->getMouseButtons() & kShift)) delta *= 0.1f;
  return stepValue(context, delta);
}

// The arrow keys make the same step as one wheel notch of distance 1, a tenth of it with Shift.
// Other keys give false.
bool CKnob::onKeyDown(const toolkit::KeyEvent& key) {
  float direction;
  switch (key.key) {
    case toolkit::Key::Up:
    case toolkit::Key::Right:
      direction = 1.0f;
      break;
    case toolkit::Key::Down:
    case toolkit::Key::Left:
      direction = -1.0f;
      break;
    default:
      return false;
  }
  float delta = wheelInc * direction;
  if (key.bits & toolkit::kInputShift) delta *= 0.1f;
  // The context is made just for the listener's call and released afterwards. Without a parent
  // frame it is null, and the listener receives that null.
  CDrawContext* context = pParentFrame != nullptr ? pParentFrame->createDrawContext() : nullptr;
  const bool used = stepValue(context, delta);
  if (context != nullptr) context->forget();
  return used;
}

// --- CAnimKnob -----------------------------------------------------------

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKnob(size, listener, tag, background, nullptr, offset),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage) {}

CAnimKnob::~CAnimKnob() = default;

// Works in strip pixels and cuts down, so the last image appears only at the full value. With 10
// images of 30 pixels, 0.5 gives 135 and image 4, 0.99 gives 267 and image 8, and 1.0 gives 270
// and image 9.
int CAnimKnob::frameFor(float value, long subPixmaps, CCoord heightOfOneImage) {
  if (subPixmaps < 1 || heightOfOneImage < 1) return 0;
  const float scaled = value * static_cast<float>((subPixmaps - 1) * heightOfOneImage);
  // Written as a negated test so that NaN also ends at image 0.
  if (!(scaled > 0.0f)) return 0;
  const float last = static_cast<float>((subPixmaps - 1) * heightOfOneImage);
  // Limited while still a float, since casting a value too large for long is undefined.
  const auto pixels = static_cast<long>(scaled < last ? scaled : last);
  return static_cast<int>(pixels / heightOfOneImage);
}

void CAnimKnob::draw(CDrawContext* context) {
  // Read once, so the image shown and the value passed to setDrawn agree even if the value changes
  // during the draw. The other strip controls do the same.
  const float shown = getValue();
  drawFrame(this, pBackground, context, offset, frameFor(shown, subPixmaps, heightOfOneImage) * heightOfOneImage);
  setDrawn(shown);
}

// --- CHorizontalSwitch ---------------------------------------------------

CHorizontalSwitch::CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                                     CCoord heightOfOneImage, long iMaxPositions, CBitmap* background,
                                     const CPoint& offset)
    : CControl(size, listener, tag, background),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage),
      iMaxPositions(iMaxPositions) {
  this->offset = offset;
  defaultValue = 0.0f;
}

CHorizontalSwitch::~CHorizontalSwitch() = default;

// Rounds to the nearest position, where CAnimKnob cuts down. With 4 positions, 0.4 gives
// floor(1.7) = 1 and 0.5 gives floor(2.0) = 2.
int CHorizontalSwitch::frameFor(float value, long positions) {
  if (positions < 2 || !(value > 0.0f)) return 0;
  const float position = std::floor(value * static_cast<float>(positions - 1) + 0.5f);
  return position > static_cast<float>(positions - 1) ? static_cast<int>(positions - 1) : static_cast<int>(position);
}

void CHorizontalSwitch::draw(CDrawContext* context) {
  const float shown = getValue();
  int frame = frameFor(shown, iMaxPositions);
  // A strip may have fewer images than there are positions; the surplus positions show the last
  // image. The next test covers a strip count of zero.
  if (frame > subPixmaps - 1) frame = static_cast<int>(subPixmaps - 1);
  if (frame < 0) frame = 0;
  drawFrame(this, pBackground, context, offset, frame * heightOfOneImage);
  setDrawn(shown);
}

// Divides the background's width, or the control's if there is none, into equal positions. With 4
// positions over 100 pixels, 60 pixels from the left is position 2 and the value 2/3, which
// frameFor turns back into 2. Points beyond either side end at 0 or 1.
float CHorizontalSwitch::valueAt(const CPoint& where) const {
  if (iMaxPositions < 2) return 0.0f;
  const float width = static_cast<float>(pBackground != nullptr ? pBackground->getWidth() : size.width());
  const float positionWidth = width / static_cast<float>(iMaxPositions);
  // A bitmap that is not loaded has width 0, which would otherwise lead to a division by zero.
  if (!(positionWidth > 0.0f)) return 0.0f;
  const float position = std::floor(static_cast<float>(where.h - size.left) / positionWidth);
  float result = position / static_cast<float>(iMaxPositions - 1);
  if (result > 1.0f) result = 1.0f;
  if (result < 0.0f) result = 0.0f;
  return result;
}

void CHorizontalSwitch::trackPass(CDrawContext* context, const CPoint& where) {
  setValue(valueAt(where));
  reportIfDirty(context);
  doIdleStuff();
}

CMouseEventResult CHorizontalSwitch::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  if (!bMouseEnabled) return kMouseEventNotHandled;
  if (buttons == (kLButton | kControl)) {
    setValue(defaultValue);
    reportIfDirty(context);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  // Kept for the moves: tracking goes on only while buttons and modifiers are exactly those of the
  // press, so pressing Shift during a drag ends it.
  entryButtons = buttons;
  trackPass(context, where);
  return kMouseEventHandled;
}

CMouseEventResult CHorizontalSwitch::onMouseMoved(CDrawContext* context, CPoint& where, long buttons) {
  if (buttons != entryButtons) return kMouseMoveEventHandledButDontNeedMoreEvents;
  trackPass(context, where);
  return kMouseEventHandled;
}

// Nothing to close: this switch calls neither beginEdit nor endEdit.
CMouseEventResult CHorizontalSwitch::onMouseUp(CDrawContext*, CPoint&, long) { return kMouseEventHandled; }

// --- CRockerSwitch -------------------------------------------------------

CRockerSwitch::CRockerSwitch(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                             CBitmap* background, const CPoint& offset, long style)
    : CControl(size, listener, tag, background), heightOfOneImage(heightOfOneImage), style(style) {
  this->offset = offset;
  // The value runs from -1 to 1 and rests at 0, the only value between presses once a release has
  // been handled.
  vmin = -1.0f;
  vmax = 1.0f;
  defaultValue = 0.0f;
}

CRockerSwitch::~CRockerSwitch() = default;

void CRockerSwitch::draw(CDrawContext* context) {
  const float shown = getValue();
  // The strip's order is negative, rest, positive; only the sign matters.
  const int frame = shown < 0.0f ? 0 : (shown > 0.0f ? 2 : 1);
  drawFrame(this, pBackground, context, offset, frame * heightOfOneImage);
  setDrawn(shown);
}

namespace {

// Outside the switch the value from before the press comes back. Inside, the middle belongs to the
// positive half: a vertical switch with top 100 and height 20 gives -1 at v = 109 and 1 at v =
// 110.
float rockerValueAt(const CRect& size, long style, const CPoint& where, float entryValue) {
  if (!insideWithEdges(size, where)) return entryValue;
  if (style & kVertical) return where.v < size.top + size.height() / 2 ? -1.0f : 1.0f;
  return where.h < size.left + size.width() / 2 ? -1.0f : 1.0f;
}

}  // namespace

CMouseEventResult CRockerSwitch::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  // Must be read before setValue, as later moves outside the switch return to it.
  entryValue = getValue();
  beginEdit();
  setValue(rockerValueAt(size, style, where, entryValue));
  reportIfDirty(context);
  doIdleStuff();
  return kMouseEventHandled;
}

CMouseEventResult CRockerSwitch::onMouseMoved(CDrawContext* context, CPoint& where, long buttons) {
  // With no button left the release is carried out here, so that the switch returns to 0 and the
  // edit is closed.
  if (buttons == 0) {
    onMouseUp(context, where, buttons);
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  setValue(rockerValueAt(size, style, where, entryValue));
  reportIfDirty(context);
  doIdleStuff();
  return kMouseEventHandled;
}

// The return to 0 is reported while the edit is still open; endEdit comes last.
CMouseEventResult CRockerSwitch::onMouseUp(CDrawContext* context, CPoint&, long) {
  setValue(0.0f);
  reportIfDirty(context);
  endEdit();
  return kMouseEventHandled;
}

// A cancelled press also returns to rest and closes its edit, without a call to the listener.
void CRockerSwitch::onMouseCancel() {
  setValue(0.0f);
  endEdit();
}

// A wheel step has no release that would bring the value back to 0, so the wheel is left unused.
bool CRockerSwitch::onWheel(CDrawContext*, const CPoint&, float) { return false; }

// --- CKickButton ---------------------------------------------------------

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage(heightOfOneImage) {
  this->offset = offset;
}

CKickButton::~CKickButton() = default;

void CKickButton::draw(CDrawContext* context) {
  const float shown = getValue();
  drawFrame(this, pBackground, context, offset, frameFor(shown) * heightOfOneImage);
  setDrawn(shown);
}

CMouseEventResult CKickButton::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  entryValue = getValue();
  beginEdit();
  // The press runs through the move code, so both decide by the same test whether the pointer is
  // inside.
  return onMouseMoved(context, where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CDrawContext* context, CPoint& where, long buttons) {
  if (!(buttons & kLButton)) {
    onMouseUp(context, where, buttons);
    return kMouseMoveEventHandledButDontNeedMoreEvents;
  }
  // Inside, the button shows the opposite of its value before the press; outside, that value
  // again. Starting from 0, sliding off and back on gives 1, 0, 1.
  setValue(insideWithEdges(size, where) ? (entryValue == 0.0f ? 1.0f : 0.0f) : entryValue);
  reportIfDirty(context);
  doIdleStuff();
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CDrawContext* context, CPoint&, long) {
  endEdit();
  setValue(0.0f);
  // Not reportIfDirty: after sliding off the button the value may already be 0 and drawn, and the
  // listener would then hear nothing of the release.
  report(context);
  return kMouseEventHandled;
}

void CKickButton::onMouseCancel() {
  endEdit();
  setValue(0.0f);
}

// --- COnOffButton --------------------------------------------------------

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, long style)
    : CControl(size, listener, tag, background), style(style) {}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* context) {
  const float shown = getValue();
  // The middle of the range itself counts as on, 0.5 for values from 0 to 1. The strip holds the
  // off image in its upper half and the on image in its lower half.
  const bool on = shown >= (vmin + vmax) / 2.0f;
  const CCoord half = pBackground != nullptr ? pBackground->getHeight() / 2 : 0;
  drawFrame(this, pBackground, context, CPoint(), on ? half : 0);
  setDrawn(shown);
}

void COnOffButton::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  // A button of -1 means the caller gives no state; it is then read from the context, which must
  // not be null in that case.
  if (button == -1) button = context->getMouseButtons();
  if (!(button & kLButton)) return;
  // The same threshold as in draw, so a click flips the state that is seen, and any value between
  // the ends lands on an exact end.
  const bool on = getValue() >= (vmin + vmax) / 2.0f;
  beginEdit();
  setValue(on ? vmin : vmax);
  // The style only decides whether doIdleStuff runs before or after the listener is told; both
  // happen within the edit.
  if (style == kPostListenerUpdate) doIdleStuff();
  report(context);
  if (style != kPostListenerUpdate) doIdleStuff();
  endEdit();
}

// --- CMovieBitmap --------------------------------------------------------

CMovieBitmap::CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                           CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), subPixmaps(subPixmaps), heightOfOneImage(heightOfOneImage) {
  this->offset = offset;
}

CMovieBitmap::~CMovieBitmap() = default;

// Rounds to the nearest image: with 5 images, 0.6 gives floor(2.9) = 2 and 0.9 gives floor(4.1) =
// 4. Zero, negative values and NaN give image 0, and values above 1 the last.
int CMovieBitmap::frameFor(float value, long subPixmaps) {
  if (subPixmaps < 2 || !(value > 0.0f)) return 0;
  if (value > 1.0f) value = 1.0f;
  return static_cast<int>(std::floor(value * static_cast<float>(subPixmaps - 1) + 0.5f));
}

void CMovieBitmap::draw(CDrawContext* context) {
  const float shown = getValue();
  drawFrame(this, pBackground, context, offset, frameFor(shown, subPixmaps) * heightOfOneImage);
  setDrawn(shown);
}

// --- CSplashScreen -------------------------------------------------------

namespace {

// The picture a splash screen shows while open; a left click closes it.
class SplashView : public CView {
 public:
  SplashView(const CRect& area, CSplashScreen* owner) : CView(area), owner(owner) {
    // Background and transparency are taken over once, when the view is made; offset and blending
    // strength are asked of the owner at each draw.
    setBackground(owner->getBackground());
    setTransparency(owner->getTransparency());
  }

  void draw(CDrawContext* context) override {
    if (pBackground != nullptr) {
      if (bTransparencyEnabled)
        pBackground->drawAlphaBlend(context, size, owner->getOffset(), owner->getBitmapTransparency());
      else
        pBackground->draw(context, size, owner->getOffset());
    }
    setDirty(false);
  }

  void mouse(CDrawContext* context, CPoint&, long button) override {
    if (button == -1) button = context->getMouseButtons();
    // unSplash can release this very view, so no member may be touched after the call.
    if (button & kLButton) owner->unSplash();
  }

 private:
  // Not owned; the splash screen has to outlive the view.
  CSplashScreen* owner;
};

}  // namespace

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                             const CRect& toDisplay, const CPoint& offset)
    : CControl(size, listener, tag, background), toDisplay(toDisplay) {
  this->offset = offset;
}

CSplashScreen::~CSplashScreen() = default;

// Paints nothing in its own place: the picture belongs to the modal view.
void CSplashScreen::draw(CDrawContext*) { setDirty(false); }

void CSplashScreen::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  if (button == -1) button = context->getMouseButtons();
  // The view covers toDisplay, which can differ from the control's own clickable area.
  splashClick(context, button, [this] { return new SplashView(toDisplay, this); }, true);
}

// Opens the view that makeView supplies, and calls makeView only when the value goes from zero to
// 1. With ownsView the view is noted in modalView, so that unSplash takes it down; otherwise
// closing it is left to the caller.
void CSplashScreen::splashClick(CDrawContext* context, long button, const std::function<CView*()>& makeView,
                                bool ownsView) {
  // Asked before the test for the left button, so the listener also hears of modified clicks with
  // other buttons; a nonzero answer ends the click here.
  if (listener != nullptr && (button & (kShift | kControl | kAlt | kApple)) &&
      listener->controlModifierClicked(context, this, button) != 0)
    return;
  if (!(button & kLButton)) return;
  setValue(getValue() == 0.0f ? 1.0f : 0.0f);
  if (getValue() == 0.0f) return;
  CView* view = makeView();
  if (pParentFrame != nullptr && pParentFrame->setModalView(view)) {
    if (ownsView) modalView = view;
    report(context);
  } else {
    // No frame took it: the splash stays closed.
    view->forget();
    setValue(0.0f);
  }
  setDirty(true);
}

void CSplashScreen::unSplash() {
  CView* shown = modalView;
  // Cleared, like the value below, before the listener is called: if the listener calls unSplash
  // again, that call finds nothing to report or release.
  modalView = nullptr;
  if (getValue() != 0.0f) {
    setValue(0.0f);
    CDrawContext* context = pParentFrame != nullptr ? pParentFrame->createDrawContext() : nullptr;
    report(context);
    if (context != nullptr) context->forget();
  }
  // The frame is touched only while it still shows this view, so another modal view that has taken
  // its place stays.
  if (shown != nullptr && pParentFrame != nullptr && pParentFrame->getModalView() == shown) {
    pParentFrame->setModalView(nullptr);
    // The picture may have covered more than this control, so the whole frame is marked for
    // drawing.
    pParentFrame->setDirty(true);
    shown->forget();
  }
  setDirty(true);
}
