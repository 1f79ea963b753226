/*
 * Supplies the default behaviour of a view: it paints an optional background, passes redraw and
 * idle requests to the parent frame, and otherwise finishes or declines input at once. Changing
 * the size or background only marks the view dirty; a later update sends its rectangle to the
 * frame, and draw clears the mark. Without a parent frame those requests do nothing.
 */
#include "AEffGUIEditor.h"
#include "CFrame.h"
#include "CView.h"

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView() {
  if (pBackground != nullptr) pBackground->forget();
}

void CView::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    if (bTransparencyEnabled)
      pBackground->drawTransparent(context, size);
    else
      pBackground->draw(context, size);
  }
  setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&) { draw(context); }

void CView::update(CDrawContext*) {
  if (!isDirty()) return;
  if (pParentFrame != nullptr) pParentFrame->redrawRect(size);
}

void CView::invalid() {
  if (pParentFrame != nullptr) pParentFrame->invalidRect(size);
}

void CView::mouse(CDrawContext*, CPoint&, long) {}

CMouseEventResult CView::onMouseDown(CDrawContext* context, CPoint& where, long buttons) {
  mouse(context, where, buttons);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CView::onMouseMoved(CDrawContext*, CPoint&, long) {
  return kMouseMoveEventHandledButDontNeedMoreEvents;
}

CMouseEventResult CView::onMouseUp(CDrawContext*, CPoint&, long) { return kMouseEventHandled; }

void CView::onMouseCancel() {}

bool CView::onWheel(CDrawContext*, const CPoint&, float) { return false; }

bool CView::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) {
  // Only vertical steps reach the overload without an axis, so a view overriding just that one
  // never receives horizontal scrolling.
  if (axis != kMouseWheelAxisY) return false;
  return onWheel(context, where, distance);
}

bool CView::onKeyDown(const toolkit::KeyEvent&) { return false; }

void CView::takeFocus() {}
void CView::looseFocus() {}
bool CView::isFocused() const { return pParentFrame != nullptr && pParentFrame->getFocusView() == this; }

void CView::setViewSize(const CRect& rect) {
  // Compared before size is overwritten: the mouseable area follows a resize only while it equals
  // the view, so a separately set area stays put.
  if (mouseableArea == size) mouseableArea = rect;
  size = rect;
  setDirty(true);
}

void CView::setBackground(CBitmap* background) {
  // The new reference is taken first, so passing the current bitmap again cannot drop its last
  // reference.
  if (background != nullptr) background->remember();
  if (pBackground != nullptr) pBackground->forget();
  pBackground = background;
  setDirty(true);
}

void CView::doIdleStuff() {
  if (pParentFrame != nullptr) pParentFrame->doIdleStuff();
}
