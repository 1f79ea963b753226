#pragma once
// The test's side of a real X session: its own Xvfb, a "host" connection
// that makes the parent window, fakes pointer and keyboard input (XTest) and
// reads the screen back; it fails a test whose X errors reach the host.

#include <gtest/gtest.h>

#include "Backend.h"  // before Xlib, whose None and Window macros clash with it
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <cairo.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"

using XWindow = ::Window;
using namespace std::chrono_literals;

inline int hostErrors = 0;
inline int countHostError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

class XTestHost : public ::testing::Test {
 protected:
  // The host's window: at (kLeft, kTop) on a 1280 x 1024 screen.
  static constexpr int kLeft = 100, kTop = 100;

  void SetUp() override {
    server_ = std::make_unique<XvfbServer>();
    ASSERT_TRUE(server_->running()) << "Xvfb did not start";
    setenv("DISPLAY", server_->name().c_str(), 1);
    host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    hostErrors = 0;
    previousHandler_ = XSetErrorHandler(countHostError);
    root = DefaultRootWindow(host);
    parent = makeTopLevel(kLeft, kTop, 400, 200);
  }

  void TearDown() override {
    if (host) {
      XSync(host, False);
      EXPECT_EQ(hostErrors, 0) << "an X error reached the host's connection";
      XSetErrorHandler(previousHandler_);
      XCloseDisplay(host);
    }
    server_.reset();
  }

  XWindow makeTopLevel(int x, int y, int width, int height) {
    XSetWindowAttributes a{};
    a.override_redirect = True;  // no window manager: placed where asked
    a.background_pixel = 0;
    a.event_mask = StructureNotifyMask;
    XWindow w = XCreateWindow(host, root, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapWindow(host, w);
    XSync(host, False);
    return w;
  }

  // Pumps like a host's idle until the condition holds (at most 3 s).
  static bool pumpUntil(toolkit::Window& window, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      window.pump();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  static bool waitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  unsigned long pixelAt(int rootX, int rootY) {
    XImage* image = XGetImage(host, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // The pixels (RGB) of width x height from (left, top) of the host's
  // window, as the screen shows them, row by row.
  std::vector<std::uint32_t> screen(int left, int top, int width, int height) {
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(host, root, kLeft + left, kTop + top, width, height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
  }

  // Writes width x height of what the screen shows from the host's window to
  // $QUELTA_SNAPSHOT_DIR/name.png, if set.
  void snapshot(const char* name, int width, int height) {
    const char* dir = getenv("QUELTA_SNAPSHOT_DIR");
    if (!dir) return;
    std::vector<std::uint32_t> pixels = screen(0, 0, width, height);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = pixels[y * width + x];
    cairo_surface_mark_dirty(image);
    cairo_surface_write_to_png(image, (std::string(dir) + "/" + name + ".png").c_str());
    cairo_surface_destroy(image);
  }

  // Puts lower and upper on an unused key code, as a keyboard layout with
  // them would have; 0 when no key code is free.
  KeyCode mapSpareKey(KeySym lower, KeySym upper) {
    int minCode, maxCode;
    XDisplayKeycodes(host, &minCode, &maxCode);
    KeyCode spare = 0;
    for (int code = maxCode; code >= minCode && !spare; --code)
      if (XkbKeycodeToKeysym(host, static_cast<KeyCode>(code), 0, 0) == NoSymbol) spare = static_cast<KeyCode>(code);
    if (spare == 0) return 0;
    KeySym symbols[] = {lower, upper};
    XChangeKeyboardMapping(host, spare, 2, symbols, 1);
    XSync(host, False);
    return spare;
  }

  void moveTo(int rootX, int rootY) {
    XTestFakeMotionEvent(host, DefaultScreen(host), rootX, rootY, 0);
    XSync(host, False);
  }
  void button(unsigned number, bool press) {
    XTestFakeButtonEvent(host, number, press, 0);
    XSync(host, False);
  }
  void key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(host, XKeysymToKeycode(host, keysym), press, 0);
    XSync(host, False);
  }
  void tap(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }

  std::unique_ptr<XvfbServer> server_;
  XErrorHandler previousHandler_ = nullptr;
  Display* host = nullptr;
  XWindow root = 0, parent = 0;
};
