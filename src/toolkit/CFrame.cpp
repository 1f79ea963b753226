/*
 * Connects a host's window with a set of views: window callbacks become calls on views, and the
 * views are painted back into the window. A press goes to the modal view, or else to the topmost
 * view under the pointer, and a view that handles it captures the moves and the release that
 * follow. Dirty marks on views are collected by idle, which invalidates their areas and has the
 * window paint them. Functions queued with runLater wait until a later event or idle pass begins,
 * or until the frame is destroyed.
 */
#include "CFrame.h"

#include "AEffGUIEditor.h"
#include "Text.h"
#include "WindowFactory.h"

#include <dlfcn.h>

#include <algorithm>

namespace {

// cairo's pixel library sets up process-wide tables when it is loaded and
// never frees them: unloaded together with the module, it would leak them at
// every unload. It stays loaded; the module itself still unloads (and runs its
// own destructors) as before.
struct KeepPixelLibraryLoaded {
  KeepPixelLibraryLoaded() {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, and RTLD_NODELETE marks
    // it as staying. The dlclose therefore gives back just the reference taken here.
    if (void* library = dlopen("libpixman-1.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(library);
  }
} keepPixelLibraryLoaded;

constexpr long kButtonBits = kLButton | kMButton | kRButton;
constexpr long kStateBits = kLButton | kMButton | kRButton | kShift | kControl | kAlt;

unsigned buttonBit(int button) {
  switch (button) {
    case 1:
      return toolkit::kInputLeft;
    case 2:
      return toolkit::kInputMiddle;
    case 3:
      return toolkit::kInputRight;
    default:
      return 0;
  }
}

}  // namespace

// The frame's side of its window: every call counts as a window callback
// while it runs.
class CFrame::Client : public toolkit::WindowClient {
 public:
  explicit Client(CFrame* frame) : frame(frame) {}

  void paint(cairo_t* cr, const toolkit::PixelRect& area) override {
    if (held()) return;
    Scope scope(frame);
    frame->paintArea(cr, CRect(area.left, area.top, area.right, area.bottom));
  }
  void mouseDown(const toolkit::InputState& state, int button) override {
    if (held()) return;
    Scope scope(frame);
    frame->handleMouseDown(state, button);
  }
  void mouseUp(const toolkit::InputState& state, int button) override {
    if (held()) return;
    Scope scope(frame);
    frame->handleMouseUp(state, button);
  }
  void mouseMoved(const toolkit::InputState& state) override {
    if (held()) return;
    Scope scope(frame);
    frame->handleMouseMoved(state);
  }
  void wheel(const toolkit::InputState& state, float dx, float dy) override {
    if (held()) return;
    Scope scope(frame);
    frame->handleWheel(state, dx, dy);
  }
  void keyDown(const toolkit::KeyEvent& key) override {
    if (held()) return;
    Scope scope(frame);
    // Done here because onKeyDown does not run the queue itself, unlike the frame's mouse, wheel
    // and idle handlers.
    frame->runDeferred();
    frame->onKeyDown(key);
  }
  void focusChanged(bool) override {}
  void windowLost() override {
    Scope scope(frame);
    frame->handleWindowLost();
  }
  void tick() override {
    if (held()) return;
    Scope scope(frame);
    frame->handleTick();
  }

 private:
  // While this is set, callbacks are dropped, except windowLost, which still has to end the
  // capture, popup and focus.
  bool held() const { return frame->callbacksHeld.load(std::memory_order_acquire); }
  struct Scope {
    // A count rather than a flag, so a nested callback does not clear it for the outer one. The
    // frame must outlive the callback, because the destructor writes to it.
    explicit Scope(CFrame* frame) : frame(frame) { ++frame->callbackDepth; }
    ~Scope() { --frame->callbackDepth; }
    CFrame* frame;
  };
  CFrame* frame;
};

CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor)
    : CView(size), editor(editor), parentWindow(systemWindow), client(std::make_unique<Client>(this)) {
  pParentFrame = this;
  toolkit::prepareText();
  // The result may be null, so later uses of the window are guarded by hasWindow or a null check.
  window = toolkit::createWindow(reinterpret_cast<std::uintptr_t>(systemWindow), size.width(), size.height(),
                                 client.get());
  if (window != nullptr) window->invalidate({0, 0, size.width(), size.height()});
}

CFrame::~CFrame() {
  // The window's own tick (a host without idle calls) ends before any view goes.
  if (window != nullptr) window->hostIdleSeen();
  // From here on addView refuses new views, and removeAll neither calls looseFocus nor marks the
  // frame dirty.
  destroying = true;
  cancelMouseCapture();
  if (focusView != nullptr) {
    focusView = nullptr;
    if (hasWindow()) window->setKeyboardFocus(false);
  }
  if (popupOwner != nullptr) {
    CView* owner = popupOwner;
    // Cleared before the call, so that code reached from onMouseCancel no longer finds an owner to
    // cancel.
    popupOwner = nullptr;
    owner->onMouseCancel();
  }
  runDeferred();
  // A modal view still set here is released by the frame. setModalView releases nothing when it
  // replaces or clears the view, so in that case the release is left to others.
  if (modalView != nullptr) {
    CView* modal = modalView;
    modalView = nullptr;
    modal->forget();
  }
  removeAll(true);
  runDeferred();  // popups the views closed go before the window
  // Reset by hand so that the window goes before the client it calls, which is a member and lives
  // until after this body.
  window.reset();
  if (pBackground != nullptr) {
    pBackground->forget();
    pBackground = nullptr;
  }
}

bool CFrame::hasWindow() const { return window != nullptr && !windowLost && window->alive(); }

void* CFrame::getSystemWindow() const {
  if (!hasWindow()) return nullptr;
  return reinterpret_cast<void*>(window->nativeHandle());
}

void CFrame::setBackground(CBitmap* background) {
  CView::setBackground(background);
  setDirty(true);
}

bool CFrame::addView(CView* view) {
  if (view == nullptr || destroying) return false;
  // No remember is called here: the frame takes over the caller's reference, and removal with
  // withForget gives it up.
  views.push_back(view);
  view->setParentFrame(this);
  view->setDirty(true);
  return true;
}

bool CFrame::removeView(CView* view, bool withForget) {
  auto found = std::find(views.begin(), views.end(), view);
  if (found == views.end()) return false;
  // Capture and focus end while the view is still a child, so the frame keeps no pointer to a view
  // it has removed.
  if (view == captureView) cancelMouseCapture();
  if (view == focusView) setFocusView(nullptr);
  views.erase(found);
  invalidRect(view->getViewSize());
  if (withForget)
    view->forget();
  else
    view->setParentFrame(nullptr);
  return true;
}

bool CFrame::removeAll(bool withForget) {
  cancelMouseCapture();
  if (focusView != nullptr && !destroying) setFocusView(nullptr);
  focusView = nullptr;
  std::vector<CView*> removed;
  // The list is emptied first, so calls back into the frame from a departing view find no children
  // and cannot disturb the loop.
  removed.swap(views);
  for (CView* view : removed) {
    if (withForget)
      view->forget();
    else
      view->setParentFrame(nullptr);
  }
  if (!destroying) setDirty(true);
  return true;
}

bool CFrame::isChild(CView* view) const { return std::find(views.begin(), views.end(), view) != views.end(); }

CView* CFrame::getView(int index) const {
  if (index < 0 || index >= getNbViews()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

bool CFrame::setModalView(CView* view) {
  // One modal view at a time: a second is refused until the first is cleared with null.
  if (view != nullptr && modalView != nullptr) return false;
  // A drag in another view is cut off, otherwise that view would keep getting the moves behind the
  // modal view.
  if (view != nullptr && captureView != nullptr && captureView != view) cancelMouseCapture();
  if (modalView != nullptr) invalidRect(modalView->getViewSize());
  modalView = view;
  if (view != nullptr) {
    view->setParentFrame(this);
    view->setDirty(true);
  }
  return true;
}

CView* CFrame::getViewAt(const CPoint& where, bool) const {
  // Searched from the back because later views are drawn over earlier ones, so the topmost is
  // found first.
  for (auto view = views.rbegin(); view != views.rend(); ++view)
    if ((*view)->getMouseableArea().pointInside(where)) return *view;
  return nullptr;
}

CView* CFrame::getCurrentView() const {
  if (modalView != nullptr) return modalView;
  CPoint where;
  getCurrentMouseLocation(where);
  return getViewAt(where);
}

void CFrame::setDirty(bool state) {
  bDirty.store(state, std::memory_order_relaxed);
  if (state) invalidRect(size);
}

bool CFrame::isDirty() const { return bDirty.load(std::memory_order_relaxed); }

void CFrame::idle() {
  runDeferred();
  if (!hasWindow()) return;
  bool invalidated = false;
  // Reading and clearing are one step, so a mark set after this point is kept for the next pass.
  if (bDirty.exchange(false, std::memory_order_relaxed)) {
    window->invalidate({0, 0, size.width(), size.height()});
    invalidated = true;
  }
  for (CView* view : views) {
    // The view's mark is only read here, not cleared, so a view that does not get painted is
    // invalidated again at the next pass.
    if (view->isDirty()) {
      const CRect& area = view->getViewSize();
      window->invalidate({area.left, area.top, area.right, area.bottom});
      invalidated = true;
    }
  }
  if (modalView != nullptr && modalView->isDirty()) {
    const CRect& area = modalView->getViewSize();
    window->invalidate({area.left, area.top, area.right, area.bottom});
    invalidated = true;
  }
  if (invalidated) window->paintInvalidated();
}

void CFrame::doIdleStuff() {
  if (editor != nullptr)
    editor->doIdleStuff();
  else
    idle();
}

void CFrame::invalidRect(const CRect& rect) {
  if (hasWindow() && !rect.isEmpty()) window->invalidate({rect.left, rect.top, rect.right, rect.bottom});
}

void CFrame::redrawRect(const CRect& rect) {
  invalidRect(rect);
  if (hasWindow() && !painting) window->paintInvalidated();
}

// This context has no cairo context, so drawing through it paints nothing; it serves the event
// handlers, which release it with forget.
CDrawContext* CFrame::createDrawContext() { return new CDrawContext(this, nullptr); }

long CFrame::getCurrentMouseButtons() const {
  if (!hasWindow()) return 0;
  return static_cast<long>(window->queryInput().bits) & kStateBits;
}

void CFrame::getCurrentMouseLocation(CPoint& where) const {
  if (!hasWindow()) {
    where = CPoint();
    return;
  }
  const toolkit::InputState state = window->queryInput();
  where = CPoint(state.x, state.y);
}

bool CFrame::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) {
  CView* target = modalView != nullptr ? modalView : getViewAt(where);
  if (target == nullptr) return false;
  return target->onWheel(context, where, axis, distance);
}

bool CFrame::onWheel(CDrawContext* context, const CPoint& where, float distance) {
  return onWheel(context, where, kMouseWheelAxisY, distance);
}

bool CFrame::onKeyDown(const toolkit::KeyEvent& key) {
  // The popup owner and the modal view end the search even when they refuse the key. A focus view
  // that refuses passes it on to the modal view or, without one, to the view under the pointer.
  if (popupOwner != nullptr) return popupOwner->onKeyDown(key);
  if (focusView != nullptr && focusView->onKeyDown(key)) return true;
  if (modalView != nullptr) return modalView->onKeyDown(key);
  CView* target = getCurrentView();
  return target != nullptr && target->onKeyDown(key);
}

void CFrame::setFocusView(CView* view) {
  if (view == focusView) return;
  CView* previous = focusView;
  // Stored before looseFocus runs, so the same request repeated from inside it returns at once.
  focusView = view;
  if (previous != nullptr) previous->looseFocus();
  // Tests focusView again instead of view, since looseFocus may have changed it.
  if (hasWindow()) window->setKeyboardFocus(focusView != nullptr);
  if (focusView != nullptr) focusView->takeFocus();
}

void CFrame::cancelMouseCapture() {
  if (captureView == nullptr) return;
  CView* view = captureView;
  // Cleared first so that a nested cancel does nothing. The reference taken at the press keeps the
  // view alive until the forget below.
  captureView = nullptr;
  view->onMouseCancel();
  view->forget();
}

void CFrame::runLater(std::function<void()> fn) { deferred.push_back(std::move(fn)); }

void CFrame::runDeferred() {
  // Functions may queue more while they run; the swap keeps the loop's vector unchanged, and the
  // outer loop picks up the additions. A function that requeues itself each time would never let
  // this end.
  while (!deferred.empty()) {
    std::vector<std::function<void()>> pending;
    pending.swap(deferred);
    for (auto& fn : pending) fn();
  }
}

void CFrame::draw(CDrawContext* context) {
  if (pBackground != nullptr) pBackground->draw(context, size, backgroundOffset);
  bDirty.store(false, std::memory_order_relaxed);
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
  cairo_t* cr = context->getCairo();
  if (cr == nullptr) return;
  if (pBackground != nullptr) pBackground->draw(context, size, backgroundOffset);
  auto drawView = [&](CView* view) {
    CRect area = view->getViewSize();
    if (!area.rectOverlap(updateRect)) return;
    // Read before drawing, which may clear the mark. bound changes its rectangle, hence the copy:
    // an area 0 to 100 wide with an update of 0 to 40 shrinks to 0 to 40, differs from area and
    // counts as partial.
    const bool partial = view->isDirty() && !(CRect(area).bound(updateRect) == area);
    CRect clip = area;
    clip.bound(updateRect);
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr);
    view->drawRect(context, clip);
    cairo_restore(cr);
    // A dirty view drawn only in part is drawn whole at the next idle pass.
    if (partial) view->setDirty(true);
  };
  for (CView* view : views) drawView(view);
  if (modalView != nullptr) drawView(modalView);
}

void CFrame::paintArea(cairo_t* cr, const CRect& area) {
  // While this is set, redrawRect only invalidates, so a view that asks for a redraw as it draws
  // does not start a nested paint.
  painting = true;
  CDrawContext context(this, cr);
  drawRect(&context, area);
  painting = false;
}

void CFrame::handleMouseDown(const toolkit::InputState& state, int button) {
  runDeferred();
  CPoint where(state.x, state.y);
  const long buttons = static_cast<long>(state.bits | buttonBit(button)) & kStateBits;
  CDrawContext* context = createDrawContext();
  // Another button pressed during a drag reaches the capturing view as a move, not as a new press.
  if (captureView != nullptr) {
    moveCaptured(context, where, buttons);
    context->forget();
    return;
  }
  if (popupOwner != nullptr) {
    // A click outside an open popup closes it and does nothing else.
    CView* owner = popupOwner;
    popupOwner = nullptr;
    owner->onMouseCancel();
    context->forget();
    return;
  }
  // The old focus view loses the focus before the target sees the press, so a text being edited
  // there is finished first.
  if (focusView != nullptr && !focusView->getMouseableArea().pointInside(where)) setFocusView(nullptr);
  CView* target = modalView != nullptr ? modalView : getViewAt(where);
  if (target != nullptr) {
    // The handler may remove the view, so this reference keeps it valid for the checks that
    // follow.
    target->remember();
    const CMouseEventResult result = target->onMouseDown(context, where, buttons);
    // No capture if the handler already started one, or if the view is no longer modal or a child.
    if (result == kMouseEventHandled && captureView == nullptr && (target == modalView || isChild(target))) {
      // This second reference belongs to the capture and is dropped wherever the capture ends.
      target->remember();
      captureView = target;
    }
    target->forget();
  }
  context->forget();
}

void CFrame::handleMouseUp(const toolkit::InputState& state, int button) {
  runDeferred();
  if (captureView == nullptr) return;
  CPoint where(state.x, state.y);
  const long buttons = static_cast<long>(state.bits & ~buttonBit(button)) & kStateBits;
  CDrawContext* context = createDrawContext();
  // The drag ends with the last button: releasing left while right is still held leaves kRButton
  // set and counts as a move.
  if ((buttons & kButtonBits) == 0) {
    CView* view = captureView;
    captureView = nullptr;
    view->onMouseUp(context, where, buttons);
    view->forget();
  } else {
    moveCaptured(context, where, buttons);
  }
  context->forget();
}

void CFrame::handleMouseMoved(const toolkit::InputState& state) {
  runDeferred();
  if (captureView == nullptr) return;
  CPoint where(state.x, state.y);
  const long buttons = static_cast<long>(state.bits) & kStateBits;
  CDrawContext* context = createDrawContext();
  moveCaptured(context, where, buttons);
  context->forget();
}

void CFrame::moveCaptured(CDrawContext* context, CPoint& where, long buttons) {
  CView* view = captureView;
  // The handler may itself have ended the capture, which already dropped the reference; the second
  // test prevents dropping it twice.
  if (view->onMouseMoved(context, where, buttons) == kMouseMoveEventHandledButDontNeedMoreEvents &&
      captureView == view) {
    captureView = nullptr;
    view->forget();
  }
}

void CFrame::handleWheel(const toolkit::InputState& state, float dx, float dy) {
  runDeferred();
  const CPoint where(state.x, state.y);
  CDrawContext* context = createDrawContext();
  if (dy != 0.0f) onWheel(context, where, kMouseWheelAxisY, dy);
  if (dx != 0.0f) onWheel(context, where, kMouseWheelAxisX, dx);
  context->forget();
}

void CFrame::handleWindowLost() {
  cancelMouseCapture();
  if (popupOwner != nullptr) {
    CView* owner = popupOwner;
    popupOwner = nullptr;
    owner->onMouseCancel();
  }
  // Set before the focus is cleared, so the view still gets looseFocus but the lost window is not
  // asked to change its keyboard focus.
  windowLost = true;
  if (focusView != nullptr) setFocusView(nullptr);
}

void CFrame::handleTick() {
  if (editor != nullptr)
    editor->tickIdle();
  else
    idle();
}

// Only the pointer is stored, without a reference, so it has to be cleared before the owner goes.
// While set, keys go to the owner, and a press outside a drag cancels it.
void CFrame::setPopupOwner(CView* owner) { popupOwner = owner; }
