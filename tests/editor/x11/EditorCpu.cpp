// Measures the processor time of the built module's open editor on a private
// Xvfb while audio runs on a thread of its own: the sweep moves the rate lamp
// and the display, the level moves the meter, the delay cycle the status lamp.
// The host's idle calls come 30 times a second.
//
//   editor-cpu [seconds]
//
// Prints the user-interface thread's processor time per second of wall time
// (the editor's share), the audio thread's, and the X server's.

// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"
#include "quelta/PluginHost.h"

namespace {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  XvfbServer server;
  if (!server.running()) {
    std::fprintf(stderr, "editor-cpu: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const ::Window parent = XCreateWindow(display, DefaultRootWindow(display), 50, 50, 870, 101, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(display, parent);
  XSync(display, False);

  std::string error;
  quelta::HostOptions options;
  options.record = false;
  auto plugin = quelta::PluginHost::load(QUELTA_MODULE_PATH, error, options);
  if (!plugin) {
    std::fprintf(stderr, "editor-cpu: %s\n", error.c_str());
    return 1;
  }
  plugin->setTimeInfo(120.0, 0.0);
  plugin->resume();
  plugin->setParameter(10, 0.6f);  // sweep depth
  plugin->setParameter(12, 0.8f);  // a fast sweep
  if (plugin->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) != 1) {
    std::fprintf(stderr, "editor-cpu: the editor did not open\n");
    return 1;
  }

  std::atomic<bool> running{true};
  std::atomic<double> audioCpu{0.0};
  std::thread audio([&] {
    constexpr int kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    unsigned seed = 1;
    long blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    while (running.load(std::memory_order_relaxed)) {
      const float level = 0.05f + 0.9f * static_cast<float>((blocks / 40) % 20) / 20.0f;
      for (int i = 0; i < kBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        left[i] = right[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
      }
      plugin->processReplacing(inputs, outputs, kBlock);
      plugin->advanceTime(kBlock);
      ++blocks;
      // Real time: one block every 512 / 44100 s.
      std::this_thread::sleep_until(start + std::chrono::microseconds(blocks * 512 * 1000000 / 44100));
    }
    audioCpu.store(threadCpuSeconds());
  });

  const double serverBefore = server.cpuSeconds();
  const double uiBefore = threadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long passes = 0;
  while (std::chrono::steady_clock::now() < end) {
    plugin->dispatcher(effEditIdle);
    ++passes;
    std::this_thread::sleep_until(start + std::chrono::microseconds(passes * 1000000 / 30));
  }
  const double ui = threadCpuSeconds() - uiBefore;
  const double server_ = server.cpuSeconds() - serverBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  running.store(false);
  audio.join();
  plugin->dispatcher(effEditClose);
  plugin.reset();
  XDestroyWindow(display, parent);
  XCloseDisplay(display);

  std::printf("%ld idle passes in %.1f s\n", passes, wall);
  std::printf("editor (user-interface thread): %.3f %% of one core\n", 100.0 * ui / wall);
  std::printf("audio thread: %.3f %% of one core\n", 100.0 * audioCpu.load() / wall);
  std::printf("X server: %.3f %% of one core\n", 100.0 * server_ / wall);
  return 0;
}
