// X events built as a window manager or another client sends them to a window.
#pragma once

#include <X11/Xlib.h>

namespace orv::test {

// The window manager's request that window close (WM_PROTOCOLS, WM_DELETE_WINDOW), its atoms
// interned on dpy.
XEvent closeRequestEvent(Display* dpy, Window window);

}  // namespace orv::test
