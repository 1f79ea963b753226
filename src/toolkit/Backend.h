#pragma once
// The narrow seam between the toolkit's views and a window system. A backend
// gives the toolkit a window (size, invalidation, live pointer and keyboard
// state, a pump for pending events) and draws through cairo; the toolkit gives
// the backend a WindowClient that paints areas and takes input events.
//
// Two backends implement it: X11 (a child window of the host's window, on a
// display connection of our own) and offscreen (a cairo image surface with a
// scripted pointer and keyboard, for tests).
//
// Threads: a window and its client are used by one thread at a time, the
// thread that runs the editor (the host's user-interface thread, or the
// editor's own timer thread while the host sends no idle calls).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace toolkit {

// Window pixels: left and top inclusive, right and bottom exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Pointer buttons and modifier keys, in the bits the controls read.
enum InputBits : unsigned {
  kInputLeft = 1,
  kInputMiddle = 2,
  kInputRight = 4,
  kInputShift = 8,
  kInputControl = 16,
  kInputAlt = 32,
};

// The live input state: pointer position relative to the window, buttons held
// and modifier keys held (InputBits).
struct InputState {
  int x = 0, y = 0;
  unsigned bits = 0;
};

enum class Key {
  None,
  Character,  // text holds what was typed, UTF-8
  Return,
  Escape,
  Tab,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
};

struct KeyEvent {
  Key key = Key::None;
  std::string text;    // UTF-8, for Key::Character
  unsigned bits = 0;   // modifier InputBits at the time of the key
};

// What a window tells its owner. Every call comes from the thread that runs
// Window::pump (or the window's own tick, see below).
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // Draw the area into cr, which is clipped to it; window coordinates.
  virtual void paint(cairo_t* cr, const PixelRect& area) = 0;
  // button is 1 (left), 2 (middle) or 3 (right); state.bits already holds it.
  virtual void mouseDown(const InputState& state, int button) = 0;
  virtual void mouseUp(const InputState& state, int button) = 0;
  // Pointer motion, and modifier keys pressed or released (state is live).
  virtual void mouseMoved(const InputState& state) = 0;
  // One notch each: dy > 0 is up (away from the user), dx > 0 is right.
  virtual void wheel(const InputState& state, float dx, float dy) = 0;
  virtual void keyDown(const KeyEvent& key) = 0;
  virtual void focusChanged(bool hasFocus) = 0;
  // The window is gone (closed by its owner, parent destroyed, connection
  // lost): end any drag or edit in progress; the window must not be used again.
  virtual void windowLost() = 0;
  // A periodic tick (about every 30 ms) for windows whose owner sends no idle
  // calls; the client runs its idle pass in it.
  virtual void tick() = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The area is painted again (double-buffered) at the next pump or paint.
  virtual void invalidate(const PixelRect& area) = 0;
  // Paints the invalidated areas now.
  virtual void paintInvalidated() = 0;
  // Handles every pending event and paints what is invalid; never blocks.
  virtual void pump() = 0;
  // The pointer and modifier state as it is now (not as of the last event).
  virtual InputState queryInput() = 0;
  // Takes or gives back the keyboard focus (text fields).
  virtual void setKeyboardFocus(bool take) = 0;
  // False once the window is gone.
  virtual bool alive() const = 0;
  // The native handle (an X window id), for attaching dialogs; 0 if none.
  virtual std::uintptr_t nativeHandle() const = 0;
  // A borderless popup window with its own client (option menus), placed
  // with its top left at (x, y) relative to this window and moved as needed
  // to stay on screen. Null when it cannot be made.
  virtual std::unique_ptr<Window> createPopup(int x, int y, int width, int height, WindowClient* client) = 0;
  // Host idle calls arrive: stop the window's own tick.
  virtual void hostIdleSeen() = 0;
};

// A child window of the host's window `parent` (an X window id), on a display
// connection of its own. Null when there is no display or the parent is not a
// window. It ticks its client by itself until hostIdleSeen().
std::unique_ptr<Window> createX11Window(std::uintptr_t parent, int width, int height, WindowClient* client);

}  // namespace toolkit
