/*
 * Holds what controls share: a value with its limits and the paths by which a change is told. The
 * listener hears of changes through valueChanged, while beginEdit and endEdit go to the frame's
 * editor by tag.
 */
#include "AEffGUIEditor.h"
#include "CFrame.h"
#include "CView.h"

#include <bit>
#include <cstdint>

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  if (background != nullptr) {
    background->remember();
    pBackground = background;
  }
}

CControl::~CControl() = default;

bool CControl::isDirty() const {
  if (CView::isDirty()) return true;
  // Compares bits, not floats: a NaN equals itself here and does not keep the control dirty for
  // ever, while 0.0 and -0.0 count as different.
  return std::bit_cast<std::uint32_t>(getValue()) != std::bit_cast<std::uint32_t>(oldValue);
}

void CControl::setDirty(bool state) {
  CView::setDirty(state);
  if (!state) oldValue = getValue();
}

void CControl::bounceValue() {
  const float present = getValue();
  if (present > vmax)
    setValue(vmax);
  else if (present < vmin)
    setValue(vmin);
}

void CControl::beginEdit() {
  if (pParentFrame != nullptr && pParentFrame->getEditor() != nullptr) pParentFrame->getEditor()->beginEdit(tag);
}

void CControl::endEdit() {
  if (pParentFrame != nullptr && pParentFrame->getEditor() != nullptr) pParentFrame->getEditor()->endEdit(tag);
}

void CControl::reportIfDirty(CDrawContext* context) {
  if (listener != nullptr && isDirty()) listener->valueChanged(context, this);
}

void CControl::report(CDrawContext* context) {
  if (listener != nullptr) listener->valueChanged(context, this);
}
