// Measures the processor time of an open editor-sized window idling at 30
// passes a second, with a value changing now and then (an area of about a
// knob drawn again three times a second), on a private Xvfb.
//
//   x11-idle-cpu [seconds] [--tick]
//
// --tick leaves the passes to the window's own tick thread (a host that
// sends no idle calls). Prints the process's user + system time per second
// of wall time, and the X server's.

#include <cairo.h>

#include "Backend.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "XvfbServer.h"

namespace {

constexpr int kWidth = 870, kHeight = 101;

// Paints from an image, as the toolkit's bitmaps do.
class ImageClient : public toolkit::WindowClient {
 public:
  ImageClient() : image_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)) {
    cairo_t* cr = cairo_create(image_);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.2, 0.2, 0.25);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.6, 0.5, 0.4);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
  }
  ~ImageClient() override { cairo_surface_destroy(image_); }

  void paint(cairo_t* cr, const toolkit::PixelRect&) override {
    cairo_set_source_surface(cr, image_, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, value_ / 100.0, 0.8, 0.2);
    cairo_arc(cr, 415, 50, 15, 0, 6.283);
    cairo_fill(cr);
  }
  void mouseDown(const toolkit::InputState&, int) override {}
  void mouseUp(const toolkit::InputState&, int) override {}
  void mouseMoved(const toolkit::InputState&) override {}
  void wheel(const toolkit::InputState&, float, float) override {}
  void keyDown(const toolkit::KeyEvent&) override {}
  void focusChanged(bool) override {}
  void windowLost() override {}
  void tick() override { pass(); }

  // One idle pass: now and then a value changes and its area is drawn again.
  void pass() {
    if (++passes_ % 10 == 0) {
      value_ = (value_ + 7) % 100;
      window->invalidate({400, 35, 430, 65});
    }
    window->paintInvalidated();
  }

  toolkit::Window* window = nullptr;

 private:
  cairo_surface_t* image_;
  int passes_ = 0;
  int value_ = 0;
};

double cpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds.
double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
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
  ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(host, parent);
  XSync(host, False);

  ImageClient client;
  auto window = toolkit::createX11Window(parent, kWidth, kHeight, &client);
  if (!window) return 1;
  client.window = window.get();
  if (!tickThread) window->hostIdleSeen();

  auto period = std::chrono::microseconds(33333);
  auto start = std::chrono::steady_clock::now();
  double cpuStart = cpuSeconds(), serverStart = processCpuSeconds(server.pid());
  auto next = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (!tickThread) {
      window->pump();
      client.pass();
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpuSeconds() - cpuStart, serverCpu = processCpuSeconds(server.pid()) - serverStart;
  window.reset();
  std::printf("%s, %.1f s: editor process %.3f %% of one core, X server %.3f %%\n",
              tickThread ? "own tick thread" : "host idle", wall, 100 * cpu / wall, 100 * serverCpu / wall);
  XCloseDisplay(host);
  return 0;
}
