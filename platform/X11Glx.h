// The GLX visual of the engine's own top-level windows (X11GlxVisuals.cpp).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::platform::glx {

// The visual glXChooseVisual would give for double-buffered RGBA with 8 bits a colour, a
// 24-bit depth and 8-bit stencil buffer and the samples asked for, falling back to fewer
// samples and then to no depth and stencil buffer; read from the server without starting the
// GL driver on this connection. nullptr when the server has no GLX or no such visual; the
// caller frees the answer with XFree.
XVisualInfo* chooseVisual(Display* dpy, int screen, unsigned antialiasing);

}  // namespace orv::platform::glx
