#include "X11Errors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace toolkit::x11 {
namespace {

struct Registered {
  Display* display;
  std::atomic<bool>* lost;
};

// Recursive: closing a display may report errors on the closing thread.
std::recursive_mutex registryMutex;
std::vector<Registered> registry;
bool errorHandlerInstalled = false;
bool ioErrorHandlerInstalled = false;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

Registered* find(Display* display) {
  auto it = std::find_if(registry.begin(), registry.end(), [&](const Registered& r) { return r.display == display; });
  return it == registry.end() ? nullptr : &*it;
}

int onError(Display* display, XErrorEvent* error) {
  XErrorHandler next;
  {
    std::lock_guard lock(registryMutex);
    // Ours: the failing request had no effect, which every caller allows for.
    if (find(display)) return 0;
    next = previousErrorHandler;
  }
  return next ? next(display, error) : 0;
}

int onIOError(Display* display) {
  XIOErrorHandler next;
  {
    std::lock_guard lock(registryMutex);
    if (Registered* ours = find(display)) {
      ours->lost->store(true, std::memory_order_relaxed);
      return 0;
    }
    next = previousIOErrorHandler;
  }
  return next ? next(display) : 0;
}

// Replaces Xlib's default exit for our displays: the connection is marked
// lost and the host goes on.
void onIOErrorExit(Display*, void* lost) {
  static_cast<std::atomic<bool>*>(lost)->store(true, std::memory_order_relaxed);
}

}  // namespace

void registerDisplay(Display* display, std::atomic<bool>* lost) {
  XSetIOErrorExitHandler(display, onIOErrorExit, lost);
  std::lock_guard lock(registryMutex);
  registry.push_back({display, lost});
  if (!errorHandlerInstalled) {
    previousErrorHandler = XSetErrorHandler(onError);
    errorHandlerInstalled = true;
  }
  if (!ioErrorHandlerInstalled) {
    previousIOErrorHandler = XSetIOErrorHandler(onIOError);
    ioErrorHandlerInstalled = true;
  }
}

void unregisterDisplay(Display* display) {
  std::lock_guard lock(registryMutex);
  std::erase_if(registry, [&](const Registered& r) { return r.display == display; });
  if (!registry.empty()) return;
  // Put back what was there, unless someone installed a handler after ours:
  // theirs may pass errors on to ours, so ours stays in the chain.
  if (errorHandlerInstalled) {
    XErrorHandler current = XSetErrorHandler(previousErrorHandler);
    if (current == onError) errorHandlerInstalled = false;
    else XSetErrorHandler(current);
  }
  if (ioErrorHandlerInstalled) {
    XIOErrorHandler current = XSetIOErrorHandler(previousIOErrorHandler);
    if (current == onIOError) ioErrorHandlerInstalled = false;
    else XSetIOErrorHandler(current);
  }
}

}  // namespace toolkit::x11
