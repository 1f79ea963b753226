// Measures the processor time of an open editor window (the demo panel, a
// frame of 870 x 101 with one control of every class) idling at 30 passes a
// second, with a value changing now and then (a digit, three times a second),
// on a private Xvfb.
//
//   x11-idle-cpu [seconds] [--tick]
//
// --tick leaves the passes to the window's own tick thread (a host that
// sends no idle calls). Prints the process's user + system time per second
// of wall time, and the X server's.

#include "DemoPanel.h"  // before Xlib, whose None and Window macros clash with it
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "XvfbServer.h"

namespace {

double cpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool tickThread = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tick") == 0) tickThread = true;
    else seconds = std::atof(argv[i]);
  }
  XvfbServer server;
  if (!server.running()) {
    std::fprintf(stderr, "x11-idle-cpu: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* host = XOpenDisplay(nullptr);
  if (!host) return 1;
  ::Window parent =
      XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, DemoPanel::kWidth, DemoPanel::kHeight, 0, 0, 0);
  XMapWindow(host, parent);
  XSync(host, False);

  auto panel = std::make_unique<DemoPanel>(reinterpret_cast<void*>(parent));
  if (!panel->frame->hasWindow()) return 1;
  toolkit::Window* window = panel->frame->getWindow();
  if (!tickThread) window->hostIdleSeen();

  auto period = std::chrono::microseconds(33333);
  auto run = [&](double duration) {
    auto from = std::chrono::steady_clock::now(), next = from;
    for (int pass = 1; std::chrono::steady_clock::now() - from < std::chrono::duration<double>(duration); ++pass) {
      // Set from this thread in both modes, as a host's automation would.
      if (pass % 10 == 0) panel->movie->setValue(static_cast<float>((pass / 10) % 10) / 11.0f);
      if (!tickThread) {
        window->pump();
        panel->frame->idle();
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
  };
  run(1.0);  // the opening (strips decoded, first drawing) is not idling
  auto start = std::chrono::steady_clock::now();
  double cpuStart = cpuSeconds(), serverStart = server.cpuSeconds();
  run(seconds);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpuSeconds() - cpuStart, serverCpu = server.cpuSeconds() - serverStart;
  panel.reset();
  std::printf("%s, %.1f s: editor process %.3f %% of one core, X server %.3f %%\n",
              tickThread ? "own tick thread" : "host idle", wall, 100 * cpu / wall, 100 * serverCpu / wall);
  XCloseDisplay(host);
  return 0;
}
