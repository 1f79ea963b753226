// Opens a frame with one control of every toolkit class in a window of its
// own (standing in for a host's editor window), on the X11 backend.
//
//   toolkit-demo [--no-idle] [--seconds N]
//
// --no-idle sends no idle calls, so the window's own tick runs the frame.
// Without --seconds it runs until the window is closed.

#include "DemoPanel.h"  // before Xlib, whose None and Window macros clash with it
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  bool hostIdle = true;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-idle") == 0) {
      hostIdle = false;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: toolkit-demo [--no-idle] [--seconds N]\n");
      return 2;
    }
  }
  Display* host = XOpenDisplay(nullptr);
  if (!host) {
    std::fprintf(stderr, "toolkit-demo: cannot open the display\n");
    return 1;
  }
  ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, DemoPanel::kWidth, DemoPanel::kHeight,
                                        0, 0, 0);
  XStoreName(host, parent, "toolkit-demo");
  Atom deleteWindow = XInternAtom(host, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(host, parent, &deleteWindow, 1);
  XMapWindow(host, parent);
  XSync(host, False);

  {
    DemoPanel panel(reinterpret_cast<void*>(parent));
    if (!panel.frame->hasWindow()) {
      std::fprintf(stderr, "toolkit-demo: the frame has no window\n");
      return 1;
    }
    if (hostIdle) panel.frame->getWindow()->hostIdleSeen();
    auto start = std::chrono::steady_clock::now();
    bool open = true;
    int pass = 0;
    while (open && panel.frame->hasWindow()) {
      while (XPending(host)) {
        XEvent event;
        XNextEvent(host, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) open = false;
      }
      if (hostIdle) {
        panel.frame->getWindow()->pump();
        panel.frame->idle();
      }
      // Something changing now and then: the digit counts up.
      if (++pass % 30 == 0) panel.movie->setValue(static_cast<float>((pass / 30) % 10) / 11.0f);
      if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  XCloseDisplay(host);
  return 0;
}
