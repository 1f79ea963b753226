// Placeholder until the X11 backend lands: no window, so frames fall back to
// having none.
#include "Backend.h"

namespace toolkit {

std::unique_ptr<Window> createX11Window(std::uintptr_t, int, int, WindowClient*) { return nullptr; }

}  // namespace toolkit
