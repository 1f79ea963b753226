#pragma once
// Error handling for the toolkit's own X display connections.
//
// Xlib's error handler and I/O error handler are process-wide, and the host
// has connections of its own with handlers of its own (some of which exit the
// process). While at least one of our displays is open, handlers of ours sit
// in front: they take the errors of our displays and pass every other
// display's errors to the handler that was installed before. An I/O error on
// one of our displays (the server went away) marks it lost instead of ending
// the process.

#include <X11/Xlib.h>

#include <atomic>

namespace toolkit::x11 {

// `lost` is set when the connection breaks; it must outlive the registration.
void registerDisplay(Display* display, std::atomic<bool>* lost);
// Call after XCloseDisplay. The last one puts the previous handlers back
// where no other handler has been installed on top of ours meanwhile.
void unregisterDisplay(Display* display);

}  // namespace toolkit::x11
