/*
 * Sends window creation through one process-wide function pointer, or to X11 while it is null; a
 * change affects later calls only, and windows already made keep their backend.
 */
#include "WindowFactory.h"

#include <atomic>

namespace toolkit {

namespace {
std::atomic<WindowFactory> chosenFactory{nullptr};
}

void setWindowFactory(WindowFactory factory) { chosenFactory.store(factory, std::memory_order_relaxed); }

std::unique_ptr<Window> createWindow(std::uintptr_t parent, int width, int height, WindowClient* client) {
  WindowFactory factory = chosenFactory.load(std::memory_order_relaxed);
  if (factory != nullptr) return factory(parent, width, height, client);
  return createX11Window(parent, width, height, client);
}

}  // namespace toolkit
