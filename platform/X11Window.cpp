// X11 specifics: a non-fatal error handler and the child window an editor host renders into.
#include "Platform.h"

#include <cstdlib>

#include <cstdio>
#include <mutex>

#include <X11/Xlib.h>

namespace orv::platform {

namespace {
std::mutex& reporterMutex() {
    static std::mutex m;
    return m;
}
XErrorReporter& reporter() {
    static XErrorReporter r;
    return r;
}

int onXError(Display* dpy, XErrorEvent* ev) {
    char text[256] = {0};
    XGetErrorText(dpy, ev->error_code, text, sizeof text - 1);
    char line[512];
    snprintf(line, sizeof line, "WARNING. X error: %s (request %d.%d, resource 0x%lx)\n", text,
             ev->request_code, ev->minor_code, ev->resourceid);
    XErrorReporter r;
    {
        std::lock_guard<std::mutex> lock(reporterMutex());
        r = reporter();
    }
    if (r)
        r(line);
    else
        debugOutput(line);
    return 0;  // never end the process
}

// One connection for the child windows we create ourselves.
Display* childDisplay() {
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}
}  // namespace

void installNonFatalXErrorHandler(XErrorReporter r) {
    {
        std::lock_guard<std::mutex> lock(reporterMutex());
        reporter() = std::move(r);
    }
    XSetErrorHandler(&onXError);
}

bool displayCanBeOpened(std::string* name) {
    const char* given = std::getenv("DISPLAY");
    if (name) *name = given ? given : "";
    if (!given || !*given) return false;
    // The connection that answered stays open: closing the only client of a server that resets
    // when its last client leaves (a bare Xvfb) would make it refuse the window's own connection
    // a moment later.
    static Display* kept = nullptr;
    if (!kept) kept = XOpenDisplay(nullptr);
    return kept != nullptr;
}

WindowHandle createChildWindow(WindowHandle parent, int width, int height, const char* name) {
    Display* dpy = childDisplay();
    if (!dpy || parent == 0 || width <= 0 || height <= 0) return 0;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, parent, &attrs)) return 0;
    Window w = XCreateSimpleWindow(dpy, parent, 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
    if (!w) return 0;
    if (name) XStoreName(dpy, w, name);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    return w;
}

void destroyChildWindow(WindowHandle window) {
    Display* dpy = childDisplay();
    if (!dpy || !window) return;
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
}

namespace {
Display* exposureDisplay() {
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}
WindowHandle g_watched = 0;
}  // namespace

void watchExposure(WindowHandle window) {
    Display* dpy = exposureDisplay();
    if (!dpy || !window) return;
    g_watched = window;
    XSelectInput(dpy, window, ExposureMask);
    XFlush(dpy);
}

bool takeExposure(WindowHandle window) {
    Display* dpy = exposureDisplay();
    if (!dpy || !window || window != g_watched) return false;
    bool exposed = false;
    XEvent ev;
    while (XCheckTypedWindowEvent(dpy, window, Expose, &ev)) exposed = true;
    return exposed;
}

}  // namespace orv::platform
