#pragma once
// Views and controls.
//
// Mouse handling is event driven: nothing ever waits for the mouse. A press
// calls onMouseDown with the pointer position (frame coordinates) and the
// button state of the event. A view that answers kMouseEventHandled holds the
// mouse: every later pointer event (motion, a button pressed or released, a
// modifier key pressed or released) comes to its onMouseMoved with the state
// of that event, until it answers kMouseMoveEventHandledButDontNeedMoreEvents
// or every button is up, which calls onMouseUp. When the drag cannot end
// normally (the window goes away, the view is removed, the frame closes)
// onMouseCancel runs instead. A view that needs no tracking answers
// kMouseDownEventHandledButDontNeedMovedOrUpEvents; the default onMouseDown
// runs mouse(context, where, button) and answers that.
//
// A control whose handling reads "steps before; repeat { body } while
// (condition); closing steps" runs the steps before and one body pass in
// onMouseDown, one body pass per onMouseMoved, and ends (closing steps, then
// kMouseMoveEventHandledButDontNeedMoreEvents) when the condition fails;
// onMouseUp and onMouseCancel run the closing steps when the drag ends
// otherwise. Live state inside a pass: context->getMouseButtons() and
// context->getMouseLocation(); where is the event's pointer position.
//
// Values: setValue only stores (atomically; any thread may call it); nothing
// is drawn and nobody is told. A control is dirty while its value differs from
// the value it drew last, or after setDirty(true); the frame's idle pass draws
// the dirty views.
//
// Threads: setValue and getValue from any thread; everything else on the
// thread of the editor window.

#include "CGraphics.h"
#include "Backend.h"

#include <atomic>

class CFrame;
class CControl;

enum CMouseEventResult {
  kMouseEventNotHandled = 0,
  kMouseEventHandled,  // on a press: hold the mouse; on a move: go on holding it
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
  kMouseMoveEventHandledButDontNeedMoreEvents,  // the drag has ended
};

class CView : public CReferenceCounter {
 public:
  explicit CView(const CRect& size);
  ~CView() override;

  // Drawing. drawRect draws the part of the view in updateRect (clipped to
  // it); the default calls draw. Drawing views call setDirty(false).
  virtual void draw(CDrawContext* context);
  virtual void drawRect(CDrawContext* context, const CRect& updateRect);
  // Draws the view at once when it is dirty.
  virtual void update(CDrawContext* context);
  virtual bool isDirty() const { return bDirty.load(std::memory_order_relaxed); }
  virtual void setDirty(bool state = true) { bDirty.store(state, std::memory_order_relaxed); }
  // Invalidates the view's rectangle in the window now.
  void invalid();

  // Mouse (see above). button is the event's state bits, or -1 when not given.
  virtual void mouse(CDrawContext* context, CPoint& where, long button = -1);
  virtual CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons);
  virtual CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons);
  virtual CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons);
  virtual void onMouseCancel();
  // One notch of distance per wheel step, positive up (or right); answers
  // whether the view used it.
  virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
  virtual bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance);
  // Answers whether the view used the key.
  virtual bool onKeyDown(const toolkit::KeyEvent& key);

  // Keyboard focus (text fields).
  virtual void takeFocus();
  virtual void looseFocus();
  bool isFocused() const;

  virtual void setViewSize(const CRect& rect);
  void getViewSize(CRect& rect) const { rect = size; }
  const CRect& getViewSize() const { return size; }
  virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
  void getMouseableArea(CRect& rect) const { rect = mouseableArea; }
  const CRect& getMouseableArea() const { return mouseableArea; }
  CCoord getWidth() const { return size.width(); }
  CCoord getHeight() const { return size.height(); }

  void setMouseEnabled(bool state = true) { bMouseEnabled = state; }
  bool getMouseEnabled() const { return bMouseEnabled; }
  void setTransparency(bool state) { bTransparencyEnabled = state; }
  bool getTransparency() const { return bTransparencyEnabled; }

  // The view holds its own reference to its background.
  virtual void setBackground(CBitmap* background);
  CBitmap* getBackground() const { return pBackground; }

  CFrame* getFrame() const { return pParentFrame; }
  void setParentFrame(CFrame* frame) { pParentFrame = frame; }

  // Runs one idle pass of the editor (throttled), through the frame.
  void doIdleStuff();

 protected:
  CRect size;
  CRect mouseableArea;
  CFrame* pParentFrame = nullptr;
  CBitmap* pBackground = nullptr;
  bool bMouseEnabled = true;
  bool bTransparencyEnabled = false;
  std::atomic<bool> bDirty{true};
};

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
  // Offered a click with a modifier key held; non-zero takes it.
  virtual long controlModifierClicked(CDrawContext* context, CControl* control, long button) {
    (void)context;
    (void)control;
    (void)button;
    return 0;
  }
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);
  ~CControl() override;

  // Stored atomically; no drawing, no report.
  virtual void setValue(float newValue) { value.store(newValue, std::memory_order_relaxed); }
  virtual float getValue() const { return value.load(std::memory_order_relaxed); }
  // Dirty while the value differs from the one drawn last (compared bit for
  // bit, so a NaN drawn once is not redrawn forever) or while marked.
  bool isDirty() const override;
  // false: the present value counts as drawn.
  void setDirty(bool state = true) override;
  void bounceValue();  // limits the value to [min, max]
  // Not dirty, with drawnValue as the value drawn last: a draw that read the
  // value once records what it showed, so a change meanwhile is drawn next.
  void setDrawn(float drawnValue) {
    CView::setDirty(false);
    oldValue = drawnValue;
  }

  virtual void setMin(float newMin) { vmin = newMin; }
  float getMin() const { return vmin; }
  virtual void setMax(float newMax) { vmax = newMax; }
  float getMax() const { return vmax; }
  void setDefaultValue(float newDefault) { defaultValue = newDefault; }
  float getDefaultValue() const { return defaultValue; }
  void setWheelInc(float increment) { wheelInc = increment; }
  float getWheelInc() const { return wheelInc; }

  void setTag(long newTag) { tag = newTag; }
  long getTag() const { return tag; }
  void setListener(CControlListener* newListener) { listener = newListener; }
  CControlListener* getListener() const { return listener; }

  void setOffset(const CPoint& newOffset) { offset = newOffset; }
  const CPoint& getOffset() const { return offset; }
  // Shorthand for the background offset of text views.
  void setBackOffset(const CPoint& newOffset) { offset = newOffset; }

  // The host's edit gesture for this control's tag, through the editor.
  void beginEdit();
  void endEdit();

  // Reports to the listener when the control is dirty ("when changed").
  void reportIfDirty(CDrawContext* context);
  // Reports to the listener unconditionally.
  void report(CDrawContext* context);

 protected:
  CControlListener* listener;
  long tag;
  std::atomic<float> value{0.0f};
  float oldValue = 0.0f;  // the value drawn last
  float vmin = 0.0f;
  float vmax = 1.0f;
  float defaultValue = 0.5f;
  float wheelInc = 0.1f;
  CPoint offset;  // into the background bitmap
};
