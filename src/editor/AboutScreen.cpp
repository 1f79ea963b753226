#include "AboutScreen.h"

// --- CAbout --------------------------------------------------------------

void CAbout::draw(CDrawContext*) { setDirty(false); }

void CAbout::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  if (button == -1) button = context != nullptr ? context->getMouseButtons() : 0;
  if (listener != nullptr && (button & (kShift | kControl | kAlt | kApple)) &&
      listener->controlModifierClicked(context, this, button) != 0)
    return;
  if (!(button & kLButton)) return;
  setValue(getValue() == 0.0f ? 1.0f : 0.0f);
  if (getValue() == 0.0f) return;
  auto* view = new CSplashScreenMyView(toDisplay, this);
  if (pParentFrame != nullptr && pParentFrame->setModalView(view)) {
    report(context);
  } else {
    // No frame took it: the screen stays closed.
    view->forget();
    setValue(0.0f);
  }
  setDirty(true);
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
  if (frame->getModalView() == this) {
    frame->setModalView(nullptr);
    forget();
  }
}

// --- MyFrame -------------------------------------------------------------

bool MyFrame::onWheel(CDrawContext* context, const CPoint&, CMouseWheelAxis axis, float distance) {
  CDrawContext* own = nullptr;
  if (context == nullptr) context = own = createDrawContext();
  CPoint position;
  context->getMouseLocation(position);
  CView* target = getModalView() != nullptr ? getModalView() : getViewAt(position);
  const bool used = target != nullptr && target->onWheel(context, position, axis, distance);
  if (own != nullptr) own->forget();
  return used;
}
