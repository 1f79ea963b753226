#pragma once
// The process's choice of window backend for new frames: X11 unless a test
// chose another (the offscreen backend).
//
// Threads: set it before any frame opens.

#include "Backend.h"

#include <cstdint>
#include <memory>

namespace toolkit {

using WindowFactory = std::unique_ptr<Window> (*)(std::uintptr_t parent, int width, int height,
                                                  WindowClient* client);

// Null restores X11.
void setWindowFactory(WindowFactory factory);
std::unique_ptr<Window> createWindow(std::uintptr_t parent, int width, int height, WindowClient* client);

}  // namespace toolkit
