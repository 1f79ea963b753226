/*
 * Puts the about picture up as a view over the window and takes it down again. The view reads
 * offset and transparency from the CAbout that made it at each draw, so that owner must outlive
 * it. Its closing click resets the owner first and then detaches the view from the frame.
 */
#include "AboutScreen.h"

// --- CAbout --------------------------------------------------------------

void CAbout::draw(CDrawContext*) { setDirty(false); }

void CAbout::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  if (button == -1) button = context != nullptr ? context->getMouseButtons() : 0;
  // The about view takes itself off the frame when clicked.
  splashClick(context, button, [this] { return new CSplashScreenMyView(toDisplay, this); }, false);
}

// --- CSplashScreenMyView -------------------------------------------------

CSplashScreenMyView::CSplashScreenMyView(const CRect& area, CAbout* owner) : CView(area), owner(owner) {
  setBackground(owner->getBackground());
  setTransparency(owner->getTransparency());
}

void CSplashScreenMyView::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    if (owner->getTransparency())
      pBackground->drawAlphaBlend(context, size, owner->getOffset(), owner->getBitmapTransparency());
    else
      pBackground->draw(context, size, owner->getOffset());
  }
  setDirty(false);
}

void CSplashScreenMyView::mouse(CDrawContext* context, CPoint&, long button) {
  if (button == -1) button = context != nullptr ? context->getMouseButtons() : 0;
  if (!(button & kLButton)) return;
  owner->unSplash();
  CFrame* frame = pParentFrame;
  if (frame == nullptr) return;
  frame->setDirty(true);
  // Another view may have become modal, and that one must stay. The frame is held in a local, and
  // no member may be touched after forget, which can destroy this view.
  if (frame->getModalView() == this) {
    frame->setModalView(nullptr);
    forget();
  }
}

// --- MyFrame -------------------------------------------------------------

bool MyFrame::onWheel(CDrawContext* context, const CPoint&, CMouseWheelAxis axis, float distance) {
  CDrawContext* own = nullptr;
  // A context made here is released below; one passed in stays with the caller.
  if (context == nullptr) context = own = createDrawContext();
  CPoint position;
  context->getMouseLocation(position);
  // A modal view gets the wheel wherever the pointer is. With no view under the pointer the event
  // counts as unused.
  CView* target = getModalView() != nullptr ? getModalView() : getViewAt(position);
  const bool used = target != nullptr && target->onWheel(context, position, axis, distance);
  if (own != nullptr) own->forget();
  return used;
}
