// The X11 backend against a real X server (Xvfb) with real input (XTest):
// a "host" connection of the test's own makes the parent window, fakes the
// pointer and keyboard and reads the screen back.

// Before Xlib, whose None and Window macros clash with them.
#include <gtest/gtest.h>

#include "Backend.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>
// clang-format on
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XTestHost.h"
#include "XvfbServer.h"

using toolkit::createX11Window;
using toolkit::InputState;
using toolkit::Key;
using toolkit::KeyEvent;
using toolkit::PixelRect;
using toolkit::WindowClient;
using toolkit::kInputAlt;
using toolkit::kInputControl;
using toolkit::kInputLeft;
using toolkit::kInputMiddle;
using toolkit::kInputRight;
using toolkit::kInputShift;

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro of its own, while Clang answers through
// __has_feature.
#define QUELTA_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The question stands in an #if of its own, because a preprocessor without __has_feature could not
// parse the call even behind a defined() test on the same line.
#define QUELTA_TSAN_BUILD 1
#endif
#endif
#ifdef QUELTA_TSAN_BUILD
// libX11 (1.8) unlocks its display lock once too often on the way back from
// an I/O error whose exit handler returns, which only the lost-connection
// test reaches; it is inside the library and harmless with its plain mutex.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { return "mutex:libX11.so.6\n"; }
#endif

namespace {

// Colours are 0xRRGGBB, which is also how pixelAt returns them, so both can be compared directly.
// The 16-bit test needs other numbers.
constexpr unsigned long kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// One record type for every kind of call. Only the fields that belong to the kind are filled; the
// others keep their defaults.
struct Recorded {
  enum Kind { Down, Up, Moved, Wheel, KeyDown, Focus, Lost } kind;
  InputState state;
  int button = 0;
  float dx = 0, dy = 0;
  KeyEvent key;
  bool focus = false;

  // Fills the pointer fields. The callers that record a key or a focus change set that field on
  // the result afterwards.
  static Recorded of(Kind kind, const InputState& state = {}, int button = 0, float dx = 0, float dy = 0) {
    Recorded r;
    r.kind = kind;
    r.state = state;
    r.button = button;
    r.dx = dx;
    r.dy = dy;
    return r;
  }
};

// Paints the left half red and the right half blue (or all one colour) and
// records everything it is told.
class RecordingClient : public WindowClient {
 public:
  // Colour 0 selects the two halves, so a client painted all black cannot be asked for.
  explicit RecordingClient(int width, unsigned long colour = 0) : width_(width), colour_(colour) {}

  void paint(cairo_t* cr, const PixelRect& area) override {
    auto fill = [&](unsigned long rgb, double left, double right) {
      // Each byte becomes a fraction of 1: for 0xFF0000 the red part is 255 / 255 = 1.0 and the
      // others are 0.
      cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
      // The height is far more than any window here has; the surface cuts the rectangle off, so
      // the client needs to know only its width.
      cairo_rectangle(cr, left, 0, right - left, 10000);
      cairo_fill(cr);
    };
    if (colour_) {
      fill(colour_, 0, width_);
    } else {
      // A width of 300 gives red for x from 0 to 149 and blue from 150 to 299.
      fill(kRed, 0, width_ / 2);
      fill(kBlue, width_ / 2, width_);
    }
    // Painting can run on the window's tick thread while the test reads the list from its own, so
    // the entry is added under the lock.
    std::lock_guard lock(mutex_);
    painted_.push_back(area);
  }
  void mouseDown(const InputState& s, int button) override { add(Recorded::of(Recorded::Down, s, button)); }
  void mouseUp(const InputState& s, int button) override { add(Recorded::of(Recorded::Up, s, button)); }
  void mouseMoved(const InputState& s) override { add(Recorded::of(Recorded::Moved, s)); }
  void wheel(const InputState& s, float dx, float dy) override { add(Recorded::of(Recorded::Wheel, s, 0, dx, dy)); }
  void keyDown(const KeyEvent& key) override {
    Recorded r = Recorded::of(Recorded::KeyDown);
    r.key = key;
    add(r);
  }
  void focusChanged(bool has) override {
    Recorded r = Recorded::of(Recorded::Focus);
    r.focus = has;
    add(r);
  }
  void windowLost() override {
    add(Recorded::of(Recorded::Lost));
    if (onLost) onLost();
  }
  void tick() override {
    // Counted before the delay, so a test that sees the number rise knows that a tick has begun
    // and, with a delay set, is still in progress.
    ticks.fetch_add(1);
    if (int ms = tickDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // Returns a copy made under the lock, so the caller can walk through it while further events
  // arrive.
  std::vector<Recorded> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Recorded> eventsOf(Recorded::Kind kind) {
    std::vector<Recorded> out;
    // Works on the copy from events() and takes no lock itself; the mutex is not recursive, so
    // locking here as well would hang.
    for (const Recorded& r : events())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  std::vector<PixelRect> painted() {
    std::lock_guard lock(mutex_);
    return painted_;
  }
  // Starts a new phase of a test: later counts and empty checks then cover only what comes after
  // this call. The tick count goes on.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    painted_.clear();
  }

  std::atomic<int> ticks{0};
  std::atomic<int> tickDelayMs{0};
  std::function<void()> onLost;

 private:
  void add(const Recorded& r) {
    std::lock_guard lock(mutex_);
    events_.push_back(r);
  }
  int width_;
  unsigned long colour_;
  // Guards the two lists below.
  std::mutex mutex_;
  std::vector<Recorded> events_;
  std::vector<PixelRect> painted_;
};

class X11WindowTest : public XTestHost {
 protected:
  static constexpr int kWidth = 300, kHeight = 101;

  // Returns null when the window could not be made, which the tests check before using it. The
  // window calls the client later on, so the client has to outlive it; the tests declare it first
  // for that reason.
  std::unique_ptr<toolkit::Window> open(RecordingClient& client, bool hostIdle = true) {
    auto window = createX11Window(parent, kWidth, kHeight, &client);
    if (window && hostIdle) window->hostIdleSeen();
    return window;
  }

};

TEST_F(X11WindowTest, OpensAsAnEmbeddedChildAndDrawsOnlyWhatIsInvalid) {
  RecordingClient client(kWidth);
  auto window = open(client);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(kLeft + 10, kTop + 10) == kRed; }));
  // The first pixel tested lies in the red half and this one, at (290, 91), near the far corner of
  // the blue half, so both halves and the full size are covered.
  EXPECT_EQ(pixelAt(kLeft + kWidth - 10, kTop + kHeight - 10), kBlue);
  EXPECT_EQ(pixelAt(kLeft + kWidth + 10, kTop + 10), 0u) << "drawn outside its own size";
  EXPECT_EQ(window->width(), kWidth);
  EXPECT_EQ(window->height(), kHeight);

  // A child of the host's window, with the XEMBED information.
  XWindow id = window->nativeHandle(), rootReturn, parentReturn, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(host, id, &rootReturn, &parentReturn, &children, &count));
  // The list of children belongs to the caller and is null when there are none.
  if (children) XFree(children);
  EXPECT_EQ(parentReturn, parent);
  Atom info = XInternAtom(host, "_XEMBED_INFO", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  // Asks for two 32-bit items from offset 0; the property's type is the same atom as its name.
  ASSERT_EQ(XGetWindowProperty(host, id, info, 0, 2, False, info, &type, &format, &items, &after, &data), Success);
  ASSERT_EQ(items, 2u);
  // Xlib hands out the items of a 32-bit property as an array of long, even where long has 64
  // bits.
  auto* values = reinterpret_cast<long*>(data);
  EXPECT_EQ(values[0], 0);  // version
  EXPECT_EQ(values[1], 1);  // mapped
  XFree(data);

  // Only the invalid area is painted again; an Expose needs no painting.
  client.clear();
  window->invalidate({20, 30, 40, 50});
  // One pump is enough to paint the invalid area, and with the host idling no other thread paints
  // in between, so exactly one entry is expected.
  window->pump();
  EXPECT_EQ(client.painted().size(), 1u);
  EXPECT_EQ(client.painted()[0].left, 20);
  EXPECT_EQ(client.painted()[0].bottom, 50);
  window->invalidate({-50, -50, 10000, 10000});
  // Paints without handling events first. The rectangle reaches from -50 to 10000, yet the client
  // is given an area that ends at 300.
  window->paintInvalidated();
  ASSERT_EQ(client.painted().size(), 2u);
  EXPECT_EQ(client.painted()[1].right, kWidth) << "clipped to the window";
  client.clear();
  // Covers the tested pixel with another window and takes that away again, so the server has to
  // ask for the area anew. The red must return with no call to paint.
  XWindow cover = makeTopLevel(kLeft + 5, kTop + 5, 50, 50);
  XDestroyWindow(host, cover);
  XSync(host, False);
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(kLeft + 10, kTop + 10) == kRed; }));
  EXPECT_TRUE(client.painted().empty());
}

TEST_F(X11WindowTest, ButtonsDragsWheelAndModifiersArriveWithTheirState) {
  RecordingClient client(kWidth);
  auto window = open(client);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(kLeft + 10, kTop + 10) == kRed; }));

  moveTo(kLeft + 50, kTop + 40);
  button(1, true);
  moveTo(kLeft + 60, kTop + 45);
  moveTo(kLeft + 70, kTop + 20);
  button(1, false);
  // The release is the last input sent, so once it has been recorded everything before it has
  // arrived too.
  ASSERT_TRUE(pumpUntil(*window, [&] { return !client.eventsOf(Recorded::Up).empty(); }));
  auto down = client.eventsOf(Recorded::Down);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].button, 1);
  EXPECT_EQ(down[0].state.x, 50);
  EXPECT_EQ(down[0].state.y, 40);
  // X reports the state from just before an event, without the button being pressed. The client is
  // expected to get the state after it: left is set on the press and gone on the release.
  EXPECT_EQ(down[0].state.bits, unsigned(kInputLeft));
  auto moved = client.eventsOf(Recorded::Moved);
  ASSERT_FALSE(moved.empty());
  // Only the last motion is compared, so the test does not depend on how many motions are reported
  // on the way.
  EXPECT_EQ(moved.back().state.x, 70);
  EXPECT_EQ(moved.back().state.y, 20);
  EXPECT_EQ(moved.back().state.bits, unsigned(kInputLeft));
  auto up = client.eventsOf(Recorded::Up);
  EXPECT_EQ(up[0].state.bits, 0u);
  EXPECT_EQ(up[0].state.x, 70);

  client.clear();
  button(3, true);
  button(3, false);
  button(2, true);
  button(2, false);
  ASSERT_TRUE(pumpUntil(*window, [&] { return client.eventsOf(Recorded::Up).size() == 2; }));
  down = client.eventsOf(Recorded::Down);
  ASSERT_EQ(down.size(), 2u);
  // X numbers the right button 3 and the middle one 2.
  EXPECT_EQ(down[0].button, 3);
  EXPECT_EQ(down[0].state.bits, unsigned(kInputRight));
  EXPECT_EQ(down[1].button, 2);
  EXPECT_EQ(down[1].state.bits, unsigned(kInputMiddle));

  // Wheel buttons 4 to 7: up, down, left, right; no press or release.
  client.clear();
  for (unsigned b : {4u, 5u, 6u, 7u}) {
    button(b, true);
    button(b, false);
  }
  ASSERT_TRUE(pumpUntil(*window, [&] { return client.eventsOf(Recorded::Wheel).size() == 4; }));
  auto wheels = client.eventsOf(Recorded::Wheel);
  // Pairs of dx and dy: turning up is +1 in dy, and turning left is -1 in dx.
  const float expected[4][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wheels[i].dx, expected[i][0]) << i;
    EXPECT_EQ(wheels[i].dy, expected[i][1]) << i;
    EXPECT_EQ(wheels[i].state.x, 70);
  }
  EXPECT_TRUE(client.eventsOf(Recorded::Down).empty());

  // A modifier key alone is a pointer event with the live state; the
  // queried state is live too, not that of the last event.
  client.clear();
  key(XK_Shift_L, true);
  ASSERT_TRUE(pumpUntil(*window, [&] { return !client.eventsOf(Recorded::Moved).empty(); }));
  EXPECT_EQ(client.eventsOf(Recorded::Moved).back().state.bits, unsigned(kInputShift));
  button(1, true);
  key(XK_Control_L, true);
  // Nothing has been pumped since the button and Control went down, so their events are still
  // waiting. The query has to show both all the same.
  InputState live = window->queryInput();
  EXPECT_EQ(live.bits, unsigned(kInputLeft | kInputShift | kInputControl));
  EXPECT_EQ(live.x, 70);
  EXPECT_EQ(live.y, 20);
  // Shift gave the first of these events and Control the second; a wait for any event at all would
  // end on the old one.
  ASSERT_TRUE(pumpUntil(*window, [&] { return client.eventsOf(Recorded::Moved).size() >= 2; }));
  EXPECT_EQ(client.eventsOf(Recorded::Moved).back().state.bits, unsigned(kInputLeft | kInputShift | kInputControl));
  key(XK_Control_L, false);
  key(XK_Shift_L, false);
  key(XK_Alt_L, true);
  EXPECT_EQ(window->queryInput().bits, unsigned(kInputLeft | kInputAlt));
  key(XK_Alt_L, false);
  button(1, false);
  EXPECT_EQ(window->queryInput().bits, 0u);
}

TEST_F(X11WindowTest, TypesIntoTheWindowWhileItHoldsTheFocusAndGivesItBack) {
  RecordingClient client(kWidth);
  auto window = open(client);
  ASSERT_NE(window, nullptr);
  XSetInputFocus(host, parent, RevertToParent, CurrentTime);
  XSync(host, False);
  // While the host's window has the focus, X sends keys to the child under the pointer. Over our
  // window, the last check of this test would see a key even though the focus was given back.
  moveTo(kLeft + 350, kTop + 150);  // over the host's window, not ours

  window->setKeyboardFocus(true);
  XWindow focus;
  int revert;
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, window->nativeHandle());

  // An accented letter on a spare key code, as a layout with it would have.
  const KeyCode spare = mapSpareKey(XK_eacute, XK_Eacute);
  ASSERT_NE(spare, 0);

  tap(XK_a);
  key(XK_Shift_L, true);
  tap(XK_b);
  key(XK_Shift_L, false);
  XTestFakeKeyEvent(host, spare, True, 0);
  XTestFakeKeyEvent(host, spare, False, 0);
  tap(XK_BackSpace);
  tap(XK_Left);
  tap(XK_Return);
  // Six keys are typed; Shift is only held. The exact count below shows that a modifier alone is
  // not reported as a key.
  ASSERT_TRUE(pumpUntil(*window, [&] { return client.eventsOf(Recorded::KeyDown).size() >= 6; }));
  auto keys = client.eventsOf(Recorded::KeyDown);
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].key.key, Key::Character);
  EXPECT_EQ(keys[0].key.text, "a");
  EXPECT_EQ(keys[1].key.text, "B");
  // The text already includes the effect of Shift, and the modifier is passed on as well.
  EXPECT_EQ(keys[1].key.bits, unsigned(kInputShift));
  EXPECT_EQ(keys[2].key.key, Key::Character);
  EXPECT_EQ(keys[2].key.text, "\xC3\xA9");  // é
  EXPECT_EQ(keys[3].key.key, Key::Backspace);
  EXPECT_EQ(keys[4].key.key, Key::Left);
  EXPECT_EQ(keys[5].key.key, Key::Return);
  auto focusEvents = client.eventsOf(Recorded::Focus);
  ASSERT_FALSE(focusEvents.empty());
  EXPECT_TRUE(focusEvents.front().focus);

  window->setKeyboardFocus(false);
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, parent);
  // The window learns of the loss through an event, so it has to be pumped before the client's
  // last focus report can say so.
  ASSERT_TRUE(pumpUntil(*window, [&] { return !client.eventsOf(Recorded::Focus).back().focus; }));
  client.clear();
  tap(XK_a);
  window->pump();
  // A key sent to us by mistake could arrive late, so there is a pause and a second pump before
  // the list is expected to be empty.
  std::this_thread::sleep_for(20ms);
  window->pump();
  EXPECT_TRUE(client.eventsOf(Recorded::KeyDown).empty());
}

TEST_F(X11WindowTest, PopupStaysOnScreenTakesEveryClickAndEscape) {
  // The host's window near the bottom of the screen: a 17-entry menu opened
  // from the editor must extend above and outside it.
  XMoveWindow(host, parent, 100, 900);
  XSync(host, False);
  RecordingClient client(kWidth);
  auto window = open(client);
  ASSERT_NE(window, nullptr);
  // The parent now starts at (100, 900), so this is the pixel at (10, 10) of the editor.
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(110, 910) == kRed; }));

  RecordingClient menuClient(120, kGreen);
  const int menuHeight = 17 * 16;
  int menuX, menuY;
  XWindow child;
  // The position is relative to the editor: 100 + 1250 = 1350 is already beyond the 1280 pixels of
  // the screen, so the popup is moved left to 1160.
  auto menu = window->createPopup(1250, 0, 120, menuHeight, &menuClient);
  ASSERT_NE(menu, nullptr);
  XTranslateCoordinates(host, menu->nativeHandle(), root, 0, 0, &menuX, &menuY, &child);
  EXPECT_EQ(menuX, 1280 - 120) << "kept inside the right edge";
  menu.reset();
  // Here 100 + 250 = 350 fits, but 900 + 90 + 272 = 1262 goes past the bottom at 1024, so the
  // popup is moved up to 752.
  menu = window->createPopup(250, 90, 120, menuHeight, &menuClient);
  ASSERT_NE(menu, nullptr);
  XTranslateCoordinates(host, menu->nativeHandle(), root, 0, 0, &menuX, &menuY, &child);
  EXPECT_EQ(menuX, 100 + 250);
  EXPECT_EQ(menuY, 1024 - menuHeight) << "kept inside the bottom edge";
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(menuX + 5, menuY + 5) == kGreen; }));
  EXPECT_EQ(pixelAt(menuX + 5, 1020), kGreen) << "on top of the editor";

  // Inside, in the popup's coordinates; outside too, and the editor sees none.
  moveTo(menuX + 10, menuY + 20);
  button(1, true);
  button(1, false);
  // A point in the editor, left of the popup. In the popup's coordinates it is (150 - 350, 950 -
  // 752) = (-200, 198), so a client has to expect negative positions.
  moveTo(150, 950);
  button(1, true);
  button(1, false);
  tap(XK_Escape);
  // Escape was sent last, so both clicks have been handled when it shows up. It arrives although
  // the test never gave the popup the keyboard focus.
  ASSERT_TRUE(pumpUntil(*window, [&] { return !menuClient.eventsOf(Recorded::KeyDown).empty(); }));
  auto downs = menuClient.eventsOf(Recorded::Down);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].state.x, 10);
  EXPECT_EQ(downs[0].state.y, 20);
  EXPECT_EQ(downs[1].state.x, 150 - menuX);
  EXPECT_EQ(downs[1].state.y, 950 - menuY);
  EXPECT_EQ(menuClient.eventsOf(Recorded::KeyDown)[0].key.key, Key::Escape);
  EXPECT_TRUE(client.eventsOf(Recorded::Down).empty());

  // Closed: the grab ends and clicks reach the editor again.
  menu.reset();
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pumpUntil(*window, [&] { return !client.eventsOf(Recorded::Down).empty(); }));
  // The pointer has not moved since the click outside: 150 on the screen is 50 in the editor.
  EXPECT_EQ(client.eventsOf(Recorded::Down)[0].state.x, 50);
  // Column 355 of the screen is 255 in the editor, in its blue half, and row 1000 is the editor's
  // last one. The popup had covered both.
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(menuX + 5, 1000) == kBlue; })) << "the editor shows again";
}

TEST_F(X11WindowTest, ClosesCleanlyWithADragOrAPopupInProgress) {
  // Both orders have to work, since a popup has its own owner and can live longer than the window
  // that made it.
  for (bool popupFirst : {false, true}) {
    SCOPED_TRACE(popupFirst ? "popup closed before the editor" : "editor closed before its popup");
    RecordingClient client(kWidth), menuClient(50, kGreen);
    auto window = open(client);
    ASSERT_NE(window, nullptr);
    moveTo(kLeft + 20, kTop + 20);
    button(1, true);
    moveTo(kLeft + 30, kTop + 10);
    ASSERT_TRUE(pumpUntil(*window, [&] { return !client.eventsOf(Recorded::Moved).empty(); }));
    // Opened while the button is still down, so a drag and a popup are in progress together when
    // the windows close.
    auto menu = window->createPopup(0, 0, 50, 200, &menuClient);
    ASSERT_NE(menu, nullptr);
    window->pump();
    if (popupFirst) menu.reset();
    window.reset();
    moveTo(kLeft + 40, kTop + 10);
    button(1, false);
    // Does nothing if the popup was closed first; otherwise it destroys a popup whose editor no
    // longer exists.
    menu.reset();
    // The server is fine and the grab is gone: the host can grab.
    EXPECT_EQ(XGrabPointer(host, parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    XUngrabPointer(host, CurrentTime);
  }
}

TEST_F(X11WindowTest, TheHostDestroyingItsWindowFirstLosesOursCleanly) {
  RecordingClient client(kWidth);
  auto window = open(client);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pumpUntil(*window, [&] { return pixelAt(kLeft + 10, kTop + 10) == kRed; }));
  moveTo(kLeft + 20, kTop + 20);
  button(1, true);  // a drag in progress
  // The server destroys our window together with its parent, and the window finds out when it is
  // next pumped.
  XDestroyWindow(host, parent);
  XSync(host, False);
  ASSERT_TRUE(pumpUntil(*window, [&] { return !window->alive(); }));
  EXPECT_EQ(client.eventsOf(Recorded::Lost).size(), 1u);
  EXPECT_EQ(window->nativeHandle(), 0u);
  // Nothing it is asked afterwards reaches the server or fails.
  window->invalidate({0, 0, 10, 10});
  window->pump();
  window->setKeyboardFocus(true);
  EXPECT_EQ(window->createPopup(0, 0, 10, 10, &client), nullptr);
  // Destroying the object afterwards must not report the loss a second time; the count below is
  // still one.
  window.reset();
  button(1, false);
  EXPECT_EQ(client.eventsOf(Recorded::Lost).size(), 1u);
}

TEST_F(X11WindowTest, WithoutHostIdleItsOwnTickDrawsUntilTheHostIdleArrives) {
  RecordingClient client(kWidth);
  auto window = open(client, false);
  ASSERT_NE(window, nullptr);
  // Never pumped by the "host": the tick thread draws and ticks the client.
  ASSERT_TRUE(waitUntil([&] { return pixelAt(kLeft + 10, kTop + 10) == kRed; }));
  ASSERT_TRUE(waitUntil([&] { return client.ticks.load() >= 5; }));
  moveTo(kLeft + 15, kTop + 25);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(waitUntil([&] { return !client.eventsOf(Recorded::Up).empty(); }));
  EXPECT_EQ(client.eventsOf(Recorded::Down)[0].state.x, 15);

  // A tick in progress never holds up the host's idle passes: they are
  // skipped. The first idle call lets that tick finish, then the host's
  // thread is the only one running the client.
  client.tickDelayMs = 300;
  // The delay is set before the count is read. A tick counted after that reads the delay after
  // counting itself, so it is certain to be a slow one.
  int before = client.ticks.load();
  ASSERT_TRUE(waitUntil([&] { return client.ticks.load() > before; }));
  auto start = std::chrono::steady_clock::now();
  window->pump();
  window->paintInvalidated();
  // The tick has up to 300 ms to go. If either call waited for it, the time would be well over
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  // The tick in progress has already read its delay and finishes at its old pace; only later ones
  // would be quick.
  client.tickDelayMs = 0;
  window->hostIdleSeen();

  // Read only after hostIdleSeen() has returned, when the last tick is over, so the number must
  // stand still from here on.
  int ticks = client.ticks.load();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(client.ticks.load(), ticks) << "the tick goes on after the host's idle arrived";
  client.clear();
  // The area stays unpainted while the host does nothing, and the next pump paints it once. That
  // shows which thread does the drawing now.
  window->invalidate({0, 0, 10, 10});
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(client.painted().empty());
  window->pump();
  EXPECT_EQ(client.painted().size(), 1u);
}

TEST_F(X11WindowTest, NoWindowForABadParentOrNoDisplay) {
  RecordingClient client(kWidth);
  Pixmap pixmap = XCreatePixmap(host, root, 10, 10, DefaultDepth(host, DefaultScreen(host)));
  XSetWindowAttributes a{};
  // A window of this class has no pixels, and X does not allow it children that have some.
  XWindow inputOnly = XCreateWindow(host, root, 0, 0, 10, 10, 0, 0, InputOnly, CopyFromParent, 0, &a);
  // The window is made over a connection of its own, so the server must know these two ids before
  // another client names them.
  XSync(host, False);
  struct Case {
    const char* what;
    std::uintptr_t parent;
  } cases[] = {
      {"no window", 0},
      {"an id no one holds", 0x3FFFFFF0},
      {"a pixmap", pixmap},
      {"an input-only window", inputOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(createX11Window(c.parent, kWidth, kHeight, &client), nullptr) << c.what;

  // The window finds its server through DISPLAY. The name is kept and set again below, since the
  // variable belongs to the whole process.
  std::string display = server_->name();
  unsetenv("DISPLAY");
  EXPECT_EQ(createX11Window(parent, kWidth, kHeight, &client), nullptr) << "no DISPLAY";
  setenv("DISPLAY", "/nonexistent/x11-socket:0", 1);
  EXPECT_EQ(createX11Window(parent, kWidth, kHeight, &client), nullptr) << "a display that cannot be opened";
  setenv("DISPLAY", display.c_str(), 1);
  // A window that could not be made must not have called its client, not even to report a loss.
  EXPECT_TRUE(client.events().empty());
  XFreePixmap(host, pixmap);
  XDestroyWindow(host, inputOnly);
}

// Xlib has one error handler for the whole process, so the editors share it with the host. This
// test checks whose errors reach whom, and what is installed after the last editor has closed.
TEST_F(X11WindowTest, ErrorsOfOtherConnectionsGoToTheirHandlerWhichComesBackAfterClosing) {
  // Two editors at once, closed one after the other.
  RecordingClient first(kWidth), second(kWidth);
  auto window = open(first);
  auto other = open(second);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(other, nullptr);
  window->pump();
  XMapWindow(host, 0x3FFFFFF0);  // BadWindow on the host's own connection
  // Requests are buffered and errors come back later; the sync waits until the handler has run, so
  // the count can be compared.
  XSync(host, False);
  EXPECT_EQ(hostErrors, 1);
  // One editor remains, so the host's errors must still get through and the other window must go
  // on working.
  window.reset();
  XMapWindow(host, 0x3FFFFFF0);
  XSync(host, False);
  EXPECT_EQ(hostErrors, 2);
  other->invalidate({0, 0, 10, 10});
  other->pump();
  EXPECT_TRUE(other->alive());
  EXPECT_FALSE(second.painted().empty());
  other.reset();
  // XSetErrorHandler returns the handler it replaces, so this shows that the host's own was back
  // in place.
  EXPECT_EQ(XSetErrorHandler(countHostError), countHostError);
  // The two errors were caused on purpose and must not be counted as failures of the host's
  // connection.
  hostErrors = 0;
}

// A 16-bit screen: the window's pixels go through the visual's masks.
TEST(X11WindowDepth, DrawsOnASixteenBitScreen) {
  XvfbServer server(640, 480, 16);
  ASSERT_TRUE(server.running());
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(DefaultDepth(host, DefaultScreen(host)), 16);
  XWindow root = DefaultRootWindow(host);
  RecordingClient client(100);
  // The root window serves as the parent, as this test has no fixture to make one.
  auto window = createX11Window(root, 100, 50, &client);
  ASSERT_NE(window, nullptr);
  window->hostIdleSeen();
  auto pixel = [&](int x, int y) {
    XImage* image = XGetImage(host, window->nativeHandle(), x, y, 1, 1, AllPlanes, ZPixmap);
    // Without an image the result has all bits set, which equals neither of the expected colours,
    // so a failed read cannot pass.
    unsigned long value = image ? XGetPixel(image, 0, 0) : ~0ul;
    if (image) XDestroyImage(image);
    return value;
  };
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (pixel(10, 10) != 0xF800 && std::chrono::steady_clock::now() < deadline) {
    window->pump();
    std::this_thread::sleep_for(5ms);
  }
  // Five bits of red on top of six and five: 31 shifted left by 11 is 0xF800. Blue is the lowest
  // five bits, 0x1F.
  EXPECT_EQ(pixel(10, 10), 0xF800u);  // red, 5-6-5
  EXPECT_EQ(pixel(90, 40), 0x001Fu);  // blue
  window.reset();
  XCloseDisplay(host);
}

// Its own server, since killing it is the point; the parent is the root.
TEST(X11WindowLost, ALostConnectionEndsTheWindowNotTheProcess) {
  XvfbServer server;
  ASSERT_TRUE(server.running());
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);
  XWindow root = DefaultRootWindow(probe);
  // Closed before the server is killed: Xlib's default reaction to a lost connection is to end the
  // process, and this one has no part in the test.
  XCloseDisplay(probe);

  RecordingClient client(100);
  auto window = createX11Window(root, 100, 50, &client);
  ASSERT_NE(window, nullptr);
  window->hostIdleSeen();
  window->pump();
  EXPECT_TRUE(window->alive());
  server.kill();
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (window->alive() && std::chrono::steady_clock::now() < deadline) {
    // Gives every pass something to draw, so the window keeps using the connection and notices
    // that it is gone.
    window->invalidate({0, 0, 10, 10});
    window->pump();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(window->alive());
  // The loop may pump several times, but the loss is reported just once.
  EXPECT_EQ(client.eventsOf(Recorded::Lost).size(), 1u);
  // With the connection gone, a query and then the destructor must still return without ending the
  // process.
  window->queryInput();
  window.reset();
}

}  // namespace
