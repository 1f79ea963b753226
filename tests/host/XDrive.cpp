// Drives and reads an X display for the real-host window test: pointer
// clicks and keys through XTest, screenshots, and a search of the screen for
// the plug-in's panel (its background strip, as the module decodes it).
//
//   xdrive click X Y | dclick X Y | key KEYSYM
//   xdrive grab FILE.png [X Y W H]
//   xdrive find-panel SECONDS     prints "X Y" of the panel's top left corner
//
// The display is $DISPLAY. Exit 0 on success, 1 otherwise.

#include <cairo.h>

#include "CGraphics.h"  // before Xlib, whose macros clash with it
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pixels lie row by row without padding, so (x, y) is at y * width + x. A failed grab leaves both
// sizes at 0 and the vector empty, which is how main tells failure.
struct Capture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // RGB
};

// A size of 0 or less takes the root window's full width or height. The offset is not subtracted
// from that default, so a shifted rectangle needs its own size, one that stays inside the root
// window.
Capture grabScreen(Display* display, int x = 0, int y = 0, int width = 0, int height = 0) {
  Capture screen;
  XWindowAttributes attributes;
  XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
  if (width <= 0) width = attributes.width;
  if (height <= 0) height = attributes.height;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return screen;
  screen.width = width;
  screen.height = height;
  screen.pixels.resize(static_cast<std::size_t>(width) * height);
  // XGetPixel hides the image's byte order and row padding. The mask clears what lies above 24
  // bits, so these values compare equal to the equally masked ones of panelPatch.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      screen.pixels[static_cast<std::size_t>(row) * width + column] =
          static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
  XDestroyImage(image);
  return screen;
}

bool writePng(const Capture& screen, const char* path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screen.width, screen.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The stride counts bytes and may exceed width * 4, so the row offset is added to the byte
  // pointer before the cast to 32-bit pixels.
  for (int row = 0; row < screen.height; ++row)
    for (int column = 0; column < screen.width; ++column)
      reinterpret_cast<std::uint32_t*>(data + row * stride)[column] =
          screen.pixels[static_cast<std::size_t>(row) * screen.width + column];
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// The panel's top left 60 x 18 pixels: the rack ear and the meter's legend,
// which no control covers.
constexpr int kPatchWidth = 60, kPatchHeight = 18;

// Copies the corner in the row order findPatch expects. Without a surface the result is empty, and
// main then gives up without searching.
std::vector<std::uint32_t> panelPatch() {
  std::vector<std::uint32_t> patch;
  auto* bitmap = new CBitmap(128);
  if (cairo_surface_t* surface = bitmap->getSurface()) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < kPatchHeight; ++row)
      for (int column = 0; column < kPatchWidth; ++column)
        patch.push_back(reinterpret_cast<const std::uint32_t*>(data + row * stride)[column] & 0xFFFFFF);
  }
  bitmap->forget();
  return patch;
}

// Tries positions row by row from the top left and stops at the first exact match; one differing
// pixel rules a position out. A screen 1920 wide is tried up to x = 1860. An empty capture fails
// the first bound (18 <= 0), and without a match foundX and foundY keep their values.
bool findPatch(const Capture& screen, const std::vector<std::uint32_t>& patch, int& foundX, int& foundY) {
  for (int y = 0; y + kPatchHeight <= screen.height; ++y) {
    for (int x = 0; x + kPatchWidth <= screen.width; ++x) {
      bool same = true;
      for (int row = 0; row < kPatchHeight && same; ++row)
        for (int column = 0; column < kPatchWidth && same; ++column)
          same = screen.pixels[static_cast<std::size_t>(y + row) * screen.width + x + column] ==
                 patch[static_cast<std::size_t>(row) * kPatchWidth + column];
      if (same) {
        foundX = x;
        foundY = y;
        return true;
      }
    }
  }
  return false;
}

void click(Display* display, int x, int y, int count) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  // Waits until the server has handled the move, so that the press lands at the new place.
  XSync(display, False);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xdrive: no display\n");
    return 1;
  }
  const std::string command = argv[1];
  // Failure is the default, so an unknown command or a wrong argument count needs no branch of its
  // own.
  int status = 1;
  if ((command == "click" || command == "dclick") && argc == 4) {
    click(display, std::atoi(argv[2]), std::atoi(argv[3]), command == "click" ? 1 : 2);
    status = 0;
  } else if (command == "key" && argc == 3) {
    // An unknown key name becomes NoSymbol and then key code 0, which leaves the status at 1. No
    // modifier is pressed along with the key.
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
    if (code != 0) {
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
      XSync(display, False);
      status = 0;
    }
  } else if (command == "grab" && (argc == 3 || argc == 7)) {
    const Capture screen = argc == 7 ? grabScreen(display, std::atoi(argv[3]), std::atoi(argv[4]),
                                                 std::atoi(argv[5]), std::atoi(argv[6]))
                                    : grabScreen(display);
    status = !screen.pixels.empty() && writePng(screen, argv[2]) ? 0 : 1;
  } else if (command == "find-panel" && argc == 3) {
    const std::vector<std::uint32_t> patch = panelPatch();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
    int x = 0, y = 0;
    while (!patch.empty()) {
      if (findPatch(grabScreen(display), patch, x, y)) {
        std::printf("%d %d\n", x, y);
        status = 0;
        break;
      }
      // The deadline is checked after a search, so even 0 seconds gives one try; 1 second gives
      // about three, half a second apart.
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  XCloseDisplay(display);
  return status;
}
