#pragma once
// The frame: the editor's window and the views in it. It owns its views and
// destroys them with itself; a view added later lies above the earlier ones
// and gets the mouse first. One modal view, while set, gets every click and
// wheel event and is drawn above everything.
//
// Threads: the thread of the editor window.

#include "Backend.h"
#include "CView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AEffGUIEditor;

class CFrame : public CView {
 public:
  // A child window of systemWindow (the host's parent window), made by the
  // process's window factory (X11 unless a test chose the offscreen one).
  // Without a window (no display, the parent is not a window) the frame still
  // exists with its views; hasWindow() tells.
  CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor);
  ~CFrame() override;

  bool hasWindow() const;
  toolkit::Window* getWindow() const { return window.get(); }
  AEffGUIEditor* getEditor() const { return editor; }
  // The window's native handle (owner of dialogs); null without a window.
  void* getSystemWindow() const;
  // The host's parent window given at construction.
  void* getParentWindow() const { return parentWindow; }

  // The frame holds its own reference to the background.
  void setBackground(CBitmap* background) override;
  void setBackgroundOffset(const CPoint& point) { backgroundOffset = point; }

  // Takes over the caller's reference.
  bool addView(CView* view);
  // Takes the view out; forgets it when withForget.
  bool removeView(CView* view, bool withForget = true);
  bool removeAll(bool withForget = true);
  bool isChild(CView* view) const;
  int getNbViews() const { return static_cast<int>(views.size()); }
  CView* getView(int index) const;

  // False when another modal view is set. setModalView(nullptr) gives the
  // view up without destroying it; the frame destroys a modal view still set
  // when it is destroyed itself.
  bool setModalView(CView* view);
  CView* getModalView() const { return modalView; }

  // The topmost view whose mouse area holds where (not descending).
  CView* getViewAt(const CPoint& where, bool deep = false) const;
  // The modal view, or else the view under the pointer.
  CView* getCurrentView() const;

  // true: the whole window is drawn again.
  void setDirty(bool state = true) override;
  bool isDirty() const override;
  // Draws every dirty view (the redraw pass of the editor's idle).
  void idle();
  // One throttled idle pass of the editor, see AEffGUIEditor::doIdleStuff.
  void doIdleStuff();
  // The area is drawn again at once.
  void redrawRect(const CRect& rect);
  void invalidRect(const CRect& rect);

  // A context for event handling, with one reference: forget it.
  CDrawContext* createDrawContext();

  // The live pointer state relative to the frame (zero without a window).
  long getCurrentMouseButtons() const;
  void getCurrentMouseLocation(CPoint& where) const;

  // Wheel routing: the modal view, or the topmost view under where.
  bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) override;
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  // Keys go to the view whose popup is open, else the focused view, then the
  // modal view, then the view under the pointer.
  bool onKeyDown(const toolkit::KeyEvent& key) override;

  void setFocusView(CView* view);
  CView* getFocusView() const { return focusView; }
  // The view holding the mouse in a drag, if any.
  CView* getMouseCaptureView() const { return captureView; }
  // Ends a drag in progress with onMouseCancel.
  void cancelMouseCapture();

  // Runs fn after the window event being handled returns (at the next idle
  // pass or event); for work that must not run inside a window's own
  // callback, such as closing a popup from its click.
  void runLater(std::function<void()> fn);
  void runDeferred();

  // True while a window callback of this frame runs (events, paint, tick).
  bool inWindowCallback() const { return callbackDepth > 0; }
  // While held, the window's callbacks (paint, input, its own tick) leave the
  // frame alone: an editor holds them while it adds its views, since the
  // window's tick thread may otherwise run before the editor's open returns.
  // Released, the next idle pass draws whatever was left undrawn.
  void holdWindowCallbacks(bool hold) { callbacksHeld.store(hold, std::memory_order_release); }
  // True while the frame draws into its window.
  bool isPainting() const { return painting; }
  // True while the frame is being destroyed.
  bool isDestroyed() const { return destroying; }

  // The view whose popup window is open (an option menu): a click into the
  // frame closes it through the owner's onMouseCancel.
  void setPopupOwner(CView* owner);
  CView* getPopupOwner() const { return popupOwner; }

  void draw(CDrawContext* context) override;
  void drawRect(CDrawContext* context, const CRect& updateRect) override;

 protected:
  class Client;
  friend class Client;

  void paintArea(cairo_t* cr, const CRect& area);
  void handleMouseDown(const toolkit::InputState& state, int button);
  void handleMouseUp(const toolkit::InputState& state, int button);
  void handleMouseMoved(const toolkit::InputState& state);
  // Gives a motion to the view holding the mouse; it lets go of the view
  // when the view wants no more motions.
  void moveCaptured(CDrawContext* context, CPoint& where, long buttons);
  void handleWheel(const toolkit::InputState& state, float dx, float dy);
  void handleWindowLost();
  void handleTick();

  AEffGUIEditor* editor;
  void* parentWindow;
  std::unique_ptr<Client> client;
  std::unique_ptr<toolkit::Window> window;
  std::vector<CView*> views;
  CView* modalView = nullptr;
  CView* focusView = nullptr;
  CView* captureView = nullptr;
  CView* popupOwner = nullptr;
  CPoint backgroundOffset;
  std::vector<std::function<void()>> deferred;
  int callbackDepth = 0;
  std::atomic<bool> callbacksHeld{false};
  bool windowLost = false;
  bool destroying = false;
  bool painting = false;
};
