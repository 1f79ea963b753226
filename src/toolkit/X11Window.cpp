// The X11 backend: a child window of the host's window on a display
// connection of our own. Views draw with cairo into an image of the window
// (the back buffer, also what Expose shows again); the areas drawn are then
// put into the window. Client-side images keep cairo's X11 drawing (and its
// per-display glyph and device state) out of the picture entirely.
//
// One Connection per editor window holds the display, the input method and
// every window on it (the editor's and its popups). Its recursive mutex is
// held by whichever thread is running the editor: the host's thread in pump()
// or the connection's own tick thread, which runs from creation until the
// host's first idle call. The host's passes only try the lock and skip when
// a tick holds it; the tick thread never waits for the lock. The first idle
// call lets a tick in progress finish and ends the thread, so that from then
// on the host's thread alone runs the editor.

// Before Xlib, whose macros (None, Window) would clash with the seam's names.
#include "Backend.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "X11Errors.h"

namespace toolkit {
namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(30);
// The first tick waits longer: the owner builds its views after creating the
// window, and a host that sends idle calls sends the first one by then.
constexpr auto kFirstTickDelay = std::chrono::milliseconds(200);
// More separate dirty areas than this are painted as their bounding box.
constexpr std::size_t kMaxDirtyAreas = 8;

unsigned inputBits(unsigned xState) {
  unsigned bits = 0;
  if (xState & Button1Mask) bits |= kInputLeft;
  if (xState & Button2Mask) bits |= kInputMiddle;
  if (xState & Button3Mask) bits |= kInputRight;
  if (xState & ShiftMask) bits |= kInputShift;
  if (xState & ControlMask) bits |= kInputControl;
  if (xState & Mod1Mask) bits |= kInputAlt;
  return bits;
}

unsigned buttonBit(unsigned button) {
  switch (button) {
    case Button1: return kInputLeft;
    case Button2: return kInputMiddle;
    case Button3: return kInputRight;
    default: return 0;
  }
}

unsigned modifierBit(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L: case XK_Shift_R: return kInputShift;
    case XK_Control_L: case XK_Control_R: return kInputControl;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return kInputAlt;
    default: return 0;
  }
}

Key keyFor(KeySym keysym) {
  switch (keysym) {
    case XK_Return: case XK_KP_Enter: return Key::Return;
    case XK_Escape: return Key::Escape;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return Key::Tab;
    case XK_BackSpace: return Key::Backspace;
    case XK_Delete: case XK_KP_Delete: return Key::Delete;
    case XK_Left: case XK_KP_Left: return Key::Left;
    case XK_Right: case XK_KP_Right: return Key::Right;
    case XK_Up: case XK_KP_Up: return Key::Up;
    case XK_Down: case XK_KP_Down: return Key::Down;
    case XK_Home: case XK_KP_Home: return Key::Home;
    case XK_End: case XK_KP_End: return Key::End;
    default: return Key{};  // Key::None, which Xlib's None macro hides
  }
}

// Latin-1 text from XLookupString, for windows without an input context.
std::string utf8FromLatin1(const char* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool printable(const std::string& text) {
  if (text.empty()) return false;
  auto first = static_cast<unsigned char>(text[0]);
  return first >= 0x20 && first != 0x7F;
}

class X11Window;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(Display* display) : display_(display) {
    x11::registerDisplay(display_, &lost_);
    inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  }

  ~Connection() {
    stopTick();
    if (inputMethod_) XCloseIM(inputMethod_);
    XCloseDisplay(display_);
    x11::unregisterDisplay(display_);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  XIM inputMethod() const { return inputMethod_; }
  bool lost() const { return lost_.load(std::memory_order_relaxed); }
  std::recursive_mutex& mutex() { return mutex_; }

  void add(X11Window* window) { windows_.push_back(window); }
  void remove(X11Window* window) { std::erase(windows_, window); }

  // Handles every pending event and paints every window; the caller holds
  // the mutex. Callbacks may destroy windows (a popup closing itself), so
  // each event looks its window up afresh.
  void pumpLocked();

  // The editor's window runs the tick until the host's idle calls arrive.
  void startTick(X11Window* target);
  // Ends the tick; waits for a tick in progress (one pass, a few
  // milliseconds), so that afterwards only the caller's thread runs the
  // client. Client code in a tick never waits for the host's thread.
  void stopTick();

 private:
  X11Window* windowFor(::Window id) const;
  bool has(const X11Window* window) const { return std::find(windows_.begin(), windows_.end(), window) != windows_.end(); }
  void tickLoop();
  void reportLost();

  Display* display_;
  std::atomic<bool> lost_{false};
  XIM inputMethod_ = nullptr;
  std::recursive_mutex mutex_;
  std::vector<X11Window*> windows_;  // guarded by mutex_

  std::mutex tickMutex_;
  std::condition_variable tickWake_;
  bool tickStop_ = false;             // guarded by tickMutex_
  X11Window* tickTarget_ = nullptr;   // set before the thread starts
  std::thread tickThread_;
};

class X11Window final : public Window {
 public:
  X11Window(std::shared_ptr<Connection> connection, WindowClient* client, int width, int height, bool popup)
      : connection_(std::move(connection)), client_(client), width_(width), height_(height), popup_(popup) {}

  ~X11Window() override;

  // Creates the X window and its back buffer; false when that fails.
  bool create(::Window parent, int x, int y, Visual* visual, int depth, Colormap colormap);
  void startTick() { connection_->startTick(this); }

  int width() const override { return width_; }
  int height() const override { return height_; }
  void invalidate(const PixelRect& area) override;
  void paintInvalidated() override;
  void pump() override;
  InputState queryInput() override;
  void setKeyboardFocus(bool take) override;
  bool alive() const override { return alive_.load(std::memory_order_relaxed); }
  std::uintptr_t nativeHandle() const override { return alive() ? window_ : 0; }
  std::unique_ptr<Window> createPopup(int x, int y, int width, int height, WindowClient* client) override;
  void hostIdleSeen() override { connection_->stopTick(); }

  // For the connection, with its mutex held.
  ::Window id() const { return window_; }
  ::Window parent() const { return parent_; }
  WindowClient* client() const { return client_; }
  void handle(XEvent& event);
  void paintLocked();
  void markLost();
  void grabIfPending();
  // Whatever the owner did on its thread before its last invalidate() is
  // seen by the tick after this (the owner invalidates once its views are
  // built, at the latest by the redraw it needs anyway).
  void followOwner() { std::lock_guard lock(dirtyMutex_); }

 private:
  Display* display() const { return connection_->display(); }
  bool usable() const { return alive() && !connection_->lost(); }
  void putArea(const PixelRect& area);
  void keyEvent(XKeyEvent& event);
  void expose(const XExposeEvent& event);
  void releaseResources();

  std::shared_ptr<Connection> connection_;
  WindowClient* client_;
  int width_, height_;
  bool popup_;
  ::Window window_ = 0;
  ::Window parent_ = 0;
  bool windowDestroyed_ = false;  // by the server, with the parent
  Visual* visual_ = nullptr;
  int depth_ = 0;
  cairo_surface_t* surface_ = nullptr;  // the back buffer
  XImage* image_ = nullptr;  // the back buffer's pixels as they are, for the usual 24/32-bit visuals
  GC gc_ = nullptr;
  XIC inputContext_ = nullptr;
  std::atomic<bool> alive_{true};
  bool lostReported_ = false;
  bool backBufferComplete_ = false;
  bool grabPending_ = false;
  bool grabbed_ = false;
  bool holdsFocus_ = false;
  ::Window focusBefore_ = None;

  std::mutex dirtyMutex_;  // invalidate() may come from any thread
  std::vector<PixelRect> dirty_;
};

// --- Connection -------------------------------------------------------------

X11Window* Connection::windowFor(::Window id) const {
  for (X11Window* window : windows_)
    if (window->id() == id) return window;
  return nullptr;
}

void Connection::reportLost() {
  // Copy: a client may destroy its window when told it is gone.
  std::vector<X11Window*> windows = windows_;
  for (X11Window* window : windows)
    if (has(window)) window->markLost();
}

void Connection::pumpLocked() {
  while (!lost() && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (XFilterEvent(&event, None)) continue;
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);  // a keyboard layout changed
      continue;
    }
    if (X11Window* window = windowFor(event.xany.window)) {
      window->handle(event);
    } else if (event.type == DestroyNotify) {
      // The host destroyed the window ours lives in.
      for (X11Window* candidate : windows_) {
        if (candidate->parent() == event.xdestroywindow.window) {
          candidate->markLost();
          break;
        }
      }
    }
  }
  if (lost()) {
    reportLost();
    return;
  }
  std::vector<X11Window*> windows = windows_;
  for (X11Window* window : windows) {
    if (!has(window)) continue;
    window->grabIfPending();
    window->paintLocked();
  }
  XFlush(display_);
  if (lost()) reportLost();
}

void Connection::startTick(X11Window* target) {
  tickTarget_ = target;
  // The thread keeps the connection alive: a client may close the window
  // from inside a tick.
  tickThread_ = std::thread([self = shared_from_this()] { self->tickLoop(); });
}

void Connection::stopTick() {
  {
    std::lock_guard lock(tickMutex_);
    if (tickStop_ && !tickThread_.joinable()) return;
    tickStop_ = true;
  }
  tickWake_.notify_all();
  if (!tickThread_.joinable()) return;
  if (tickThread_.get_id() == std::this_thread::get_id()) {
    // Asked from inside a tick: the loop ends when the tick returns.
    tickThread_.detach();
    return;
  }
  tickThread_.join();
}

void Connection::tickLoop() {
  std::unique_lock tickLock(tickMutex_);
  for (auto wait = kFirstTickDelay;; wait = kTickPeriod) {
    tickWake_.wait_for(tickLock, wait, [this] { return tickStop_; });
    if (tickStop_) return;
    tickLock.unlock();
    {
      // Never wait here: the host's thread may hold the lock while it asks
      // this thread to stop.
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (lock.owns_lock() && has(tickTarget_)) {
        tickTarget_->followOwner();
        pumpLocked();
        if (!lost() && has(tickTarget_) && tickTarget_->alive()) {
          tickTarget_->client()->tick();
          pumpLocked();
        }
      }
    }
    tickLock.lock();
  }
}

// --- X11Window --------------------------------------------------------------

bool X11Window::create(::Window parent, int x, int y, Visual* visual, int depth, Colormap colormap) {
  Display* dpy = display();
  parent_ = parent;

  long eventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the back buffer covers every pixel
  attributes.border_pixel = 0;
  attributes.colormap = colormap;
  attributes.override_redirect = popup_ ? True : False;
  attributes.event_mask = eventMask;
  unsigned long valueMask = CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWEventMask;
  if (colormap != None) valueMask |= CWColormap;
  window_ = XCreateWindow(dpy, parent, x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, depth,
                          InputOutput, visual, valueMask, &attributes);
  if (!window_) return false;
  connection_->add(this);

  if (!popup_) {
    // Learn of the host destroying its window before ours is closed.
    XSelectInput(dpy, parent, StructureNotifyMask);
    // XEMBED information: protocol version 0, mapped.
    Atom info = XInternAtom(dpy, "_XEMBED_INFO", False);
    long values[2] = {0, 1};
    XChangeProperty(dpy, window_, info, info, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 2);
  }

  if (XIM im = connection_->inputMethod()) {
    inputContext_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                              XNFocusWindow, window_, nullptr);
    if (inputContext_) {
      long filterMask = 0;
      if (!XGetICValues(inputContext_, XNFilterEvents, &filterMask, nullptr) && filterMask)
        XSelectInput(dpy, window_, eventMask | filterMask);
    }
  }

  visual_ = visual;
  depth_ = depth;
  gc_ = XCreateGC(dpy, window_, 0, nullptr);
  surface_ = cairo_image_surface_create(depth == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width_, height_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
  int bitsPerPixel = 0, formatCount = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &formatCount)) {
    for (int i = 0; i < formatCount; ++i)
      if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
    XFree(formats);
  }
  if (visual->c_class == TrueColor && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
      visual->blue_mask == 0xFF && bitsPerPixel == 32 && (depth == 24 || depth == 32)) {
    image_ = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                          reinterpret_cast<char*>(cairo_image_surface_get_data(surface_)),
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
                          cairo_image_surface_get_stride(surface_));
    // cairo's pixels are in the machine's byte order; Xlib swaps them as needed.
    if (image_) image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  }

  invalidate({0, 0, width_, height_});
  if (popup_) {
    XMapRaised(dpy, window_);
    grabPending_ = true;
    grabIfPending();
  } else {
    XMapWindow(dpy, window_);
  }
  // A round trip: a failure of any request above (the parent vanished
  // meanwhile) has reached our error handler by now.
  XSync(dpy, False);
  return !connection_->lost();
}

void X11Window::releaseResources() {
  Display* dpy = display();
  bool live = !connection_->lost();
  if (image_) {
    image_->data = nullptr;  // cairo's
    XDestroyImage(image_);
    image_ = nullptr;
  }
  if (surface_) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (inputContext_) {
    XDestroyIC(inputContext_);
    inputContext_ = nullptr;
  }
  // Frees our side of it even on a lost connection.
  if (gc_) XFreeGC(dpy, gc_);
  gc_ = nullptr;
  if (!live) return;
  if (grabbed_) {
    XUngrabPointer(dpy, CurrentTime);
    XUngrabKeyboard(dpy, CurrentTime);
    grabbed_ = false;
  }
  if (holdsFocus_) setKeyboardFocus(false);
  if (window_ && !windowDestroyed_) XDestroyWindow(dpy, window_);
  if (!popup_ && parent_) XSelectInput(dpy, parent_, NoEventMask);
  XSync(dpy, False);
}

X11Window::~X11Window() {
  auto connection = connection_;
  if (!popup_) connection->stopTick();
  std::lock_guard lock(connection->mutex());
  connection->remove(this);
  releaseResources();
}

void X11Window::invalidate(const PixelRect& area) {
  PixelRect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width_),
                    std::min(area.bottom, height_)};
  if (clipped.empty()) return;
  std::lock_guard lock(dirtyMutex_);
  for (const PixelRect& d : dirty_)
    if (d.left <= clipped.left && d.top <= clipped.top && d.right >= clipped.right && d.bottom >= clipped.bottom)
      return;
  std::erase_if(dirty_, [&](const PixelRect& d) {
    return clipped.left <= d.left && clipped.top <= d.top && clipped.right >= d.right && clipped.bottom >= d.bottom;
  });
  dirty_.push_back(clipped);
  if (dirty_.size() > kMaxDirtyAreas) {
    PixelRect box = dirty_.front();
    for (const PixelRect& d : dirty_) {
      box.left = std::min(box.left, d.left);
      box.top = std::min(box.top, d.top);
      box.right = std::max(box.right, d.right);
      box.bottom = std::max(box.bottom, d.bottom);
    }
    dirty_.assign(1, box);
  }
}

void X11Window::paintLocked() {
  if (!usable()) return;
  std::vector<PixelRect> areas;
  {
    std::lock_guard lock(dirtyMutex_);
    areas.swap(dirty_);
  }
  if (areas.empty()) return;
  cairo_t* cr = cairo_create(surface_);
  for (const PixelRect& area : areas) {
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    client_->paint(cr, area);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  for (const PixelRect& area : areas) putArea(area);
  backBufferComplete_ = true;  // the first pass paints the whole window
}

// An 8-bit channel into a visual's channel mask.
unsigned long channel(unsigned value, unsigned long mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

void X11Window::putArea(const PixelRect& area) {
  Display* dpy = display();
  auto w = static_cast<unsigned>(area.width()), h = static_cast<unsigned>(area.height());
  if (image_) {
    XPutImage(dpy, window_, gc_, image_, area.left, area.top, area.left, area.top, w, h);
    return;
  }
  // Any other visual: pixel by pixel through its channel masks.
  XImage* part = XCreateImage(dpy, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
  if (!part) return;
  part->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(part->bytes_per_line) * h));
  if (!part->data) {
    XDestroyImage(part);
    return;
  }
  const unsigned char* pixels = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < area.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + (area.top + y) * stride) + area.left;
    for (int x = 0; x < area.width(); ++x) {
      std::uint32_t rgb = row[x];
      XPutPixel(part, x, y,
                channel(rgb >> 16 & 0xFF, visual_->red_mask) | channel(rgb >> 8 & 0xFF, visual_->green_mask) |
                    channel(rgb & 0xFF, visual_->blue_mask));
    }
  }
  XPutImage(dpy, window_, gc_, part, 0, 0, area.left, area.top, w, h);
  XDestroyImage(part);  // frees its data too
}

void X11Window::paintInvalidated() {
  auto connection = connection_;
  std::unique_lock lock(connection->mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return;  // the tick paints it
  paintLocked();
  if (usable()) XFlush(display());
}

void X11Window::pump() {
  auto connection = connection_;
  std::unique_lock lock(connection->mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return;  // the tick is running a pass
  connection->pumpLocked();
}

InputState X11Window::queryInput() {
  InputState state;
  auto connection = connection_;
  std::lock_guard lock(connection->mutex());
  if (!usable()) return state;
  ::Window root, child;
  int rootX, rootY, x, y;
  unsigned mask = 0;
  if (XQueryPointer(display(), window_, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
    state.x = x;
    state.y = y;
  }
  state.bits = inputBits(mask);
  return state;
}

void X11Window::setKeyboardFocus(bool take) {
  auto connection = connection_;
  std::lock_guard lock(connection->mutex());
  if (!usable() || take == holdsFocus_) return;
  Display* dpy = display();
  if (take) {
    int revert;
    XGetInputFocus(dpy, &focusBefore_, &revert);
    XSetInputFocus(dpy, window_, RevertToParent, CurrentTime);
    holdsFocus_ = true;
  } else {
    // Back to where it was, if it is still ours to give.
    ::Window now;
    int revert;
    XGetInputFocus(dpy, &now, &revert);
    if (now == window_) XSetInputFocus(dpy, focusBefore_ ? focusBefore_ : PointerRoot, RevertToParent, CurrentTime);
    holdsFocus_ = false;
  }
  XFlush(dpy);
}

std::unique_ptr<Window> X11Window::createPopup(int x, int y, int width, int height, WindowClient* client) {
  if (width <= 0 || height <= 0 || !client) return nullptr;
  auto connection = connection_;
  std::lock_guard lock(connection->mutex());
  if (!usable()) return nullptr;
  Display* dpy = display();
  int screen = DefaultScreen(dpy);
  ::Window root = RootWindow(dpy, screen);
  int rootX = 0, rootY = 0;
  ::Window child;
  if (!XTranslateCoordinates(dpy, window_, root, x, y, &rootX, &rootY, &child)) return nullptr;
  int screenWidth = DisplayWidth(dpy, screen), screenHeight = DisplayHeight(dpy, screen);
  rootX = std::max(0, std::min(rootX, screenWidth - width));
  rootY = std::max(0, std::min(rootY, screenHeight - height));
  auto popup = std::make_unique<X11Window>(connection, client, width, height, true);
  if (!popup->create(root, rootX, rootY, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen),
                     DefaultColormap(dpy, screen)))
    return nullptr;
  return popup;
}

void X11Window::grabIfPending() {
  if (!grabPending_ || !usable()) return;
  // Not owner events: every click, inside the popup or not, comes to the
  // popup in its own coordinates, so its client can close it on one outside.
  unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  if (XGrabPointer(display(), window_, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
      GrabSuccess)
    return;  // again at the next pass
  XGrabKeyboard(display(), window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  grabPending_ = false;
  grabbed_ = true;
}

void X11Window::markLost() {
  alive_.store(false, std::memory_order_relaxed);
  if (lostReported_) return;
  lostReported_ = true;
  client_->windowLost();  // last: the client may destroy this window
}

void X11Window::expose(const XExposeEvent& event) {
  if (!backBufferComplete_) return;  // the first paint covers it
  PixelRect area{std::max(event.x, 0), std::max(event.y, 0), std::min(event.x + event.width, width_),
                 std::min(event.y + event.height, height_)};
  if (!area.empty()) putArea(area);
}

void X11Window::keyEvent(XKeyEvent& event) {
  KeySym keysym = XLookupKeysym(&event, 0);
  if (unsigned bit = modifierBit(keysym)) {
    InputState state{event.x, event.y, inputBits(event.state)};
    state.bits = event.type == KeyPress ? (state.bits | bit) : (state.bits & ~bit);
    client_->mouseMoved(state);
    return;
  }
  if (event.type != KeyPress) return;
  char buffer[64];
  int length = 0;
  std::string text;
  if (inputContext_) {
    Status status = 0;
    length = Xutf8LookupString(inputContext_, &event, buffer, sizeof buffer, &keysym, &status);
    if (status == XBufferOverflow) return;  // no single key types that much
    if (status == XLookupChars || status == XLookupBoth) text.assign(buffer, static_cast<std::size_t>(length));
    if (status == XLookupChars) keysym = NoSymbol;
  } else {
    length = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
    text = utf8FromLatin1(buffer, length);
  }
  KeyEvent key;
  key.bits = inputBits(event.state);
  key.key = keyFor(keysym);
  if (key.key == Key{}) {
    if (!printable(text)) return;
    key.key = Key::Character;
    key.text = std::move(text);
  }
  client_->keyDown(key);
}

void X11Window::handle(XEvent& event) {
  if (!alive()) return;
  switch (event.type) {
    case Expose:
      expose(event.xexpose);
      break;
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& b = event.xbutton;
      InputState state{b.x, b.y, inputBits(b.state)};
      if (unsigned bit = buttonBit(b.button)) {
        if (event.type == ButtonPress) {
          state.bits |= bit;
          client_->mouseDown(state, static_cast<int>(b.button));
        } else {
          state.bits &= ~bit;
          client_->mouseUp(state, static_cast<int>(b.button));
        }
      } else if (event.type == ButtonPress) {
        switch (b.button) {
          case 4: client_->wheel(state, 0.0f, 1.0f); break;
          case 5: client_->wheel(state, 0.0f, -1.0f); break;
          case 6: client_->wheel(state, -1.0f, 0.0f); break;
          case 7: client_->wheel(state, 1.0f, 0.0f); break;
          default: break;
        }
      }
      break;
    }
    case MotionNotify: {
      // Only the latest of a run of motions counts.
      while (XEventsQueued(display(), QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(display(), &next);
        if (next.type != MotionNotify || next.xany.window != window_) break;
        XNextEvent(display(), &event);
      }
      const XMotionEvent& m = event.xmotion;
      client_->mouseMoved({m.x, m.y, inputBits(m.state)});
      break;
    }
    case KeyPress:
    case KeyRelease:
      keyEvent(event.xkey);
      break;
    case FocusIn:
    case FocusOut:
      // Grabs (our popup's among them) move the focus only for a moment.
      if (event.xfocus.detail == NotifyPointer || event.xfocus.mode == NotifyGrab ||
          event.xfocus.mode == NotifyUngrab)
        break;
      if (inputContext_) {
        if (event.type == FocusIn) XSetICFocus(inputContext_);
        else XUnsetICFocus(inputContext_);
      }
      if (event.type == FocusOut) holdsFocus_ = false;
      client_->focusChanged(event.type == FocusIn);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        windowDestroyed_ = true;
        markLost();
      }
      break;
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<Window> createX11Window(std::uintptr_t parent, int width, int height, WindowClient* client) {
  if (!parent || !client || width <= 0 || height <= 0) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  auto connection = std::make_shared<Connection>(display);
  XWindowAttributes attributes;
  // Our error handler takes the BadWindow of an XID that is not a window.
  if (!XGetWindowAttributes(display, static_cast<::Window>(parent), &attributes) ||
      attributes.c_class != InputOutput)
    return nullptr;
  std::unique_ptr<X11Window> window;
  {
    std::lock_guard lock(connection->mutex());
    window = std::make_unique<X11Window>(connection, client, width, height, false);
    if (!window->create(static_cast<::Window>(parent), 0, 0, attributes.visual, attributes.depth,
                        attributes.colormap))
      return nullptr;
  }
  window->startTick();
  return window;
}

}  // namespace toolkit
