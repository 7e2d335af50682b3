// X11 specifics: a non-fatal error handler and the child window an editor host renders into.
#include "Platform.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {
struct QueueScan {
    Window window = 0;
    bool found = false;
};

// Notes an event for the scanned window and leaves every event where it is.
Bool noteEventFor(Display*, XEvent* event, XPointer arg) {
    auto* scan = reinterpret_cast<QueueScan*>(arg);
    if (event->xany.window == scan->window) scan->found = true;
    return False;
}

// An exposure of the watched window is queued on the exposure connection; events of windows
// watched before (gone since) are dropped, so they cannot keep the wait from sleeping.
bool exposureQueued() {
    Display* dpy = exposureDisplay();
    if (!dpy || !g_watched) return false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XPeekEvent(dpy, &ev);
        if (ev.xany.window == g_watched) return true;
        XNextEvent(dpy, &ev);
    }
    return false;
}
}  // namespace

bool waitForWindowEvent(void* display, WindowHandle window, std::chrono::microseconds timeout) {
    auto* dpy = static_cast<Display*>(display);
    if (exposureQueued()) return true;
    if (dpy) {
        // Reads what the server has sent so far and sends what is still buffered, then looks
        // through the queue: an event read while the window's owner waited for a reply is
        // already off the socket, and polling the socket would not see it.
        QueueScan scan{window, false};
        XEvent unused;
        XCheckIfEvent(dpy, &unused, &noteEventFor, reinterpret_cast<XPointer>(&scan));
        if (scan.found) return true;
    }
    if (timeout.count() <= 0) return false;
    pollfd fds[2];
    nfds_t n = 0;
    if (dpy) fds[n++] = {ConnectionNumber(dpy), POLLIN, 0};
    if (Display* e = exposureDisplay(); e && g_watched) fds[n++] = {ConnectionNumber(e), POLLIN, 0};
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec ts{static_cast<time_t>(secs.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - secs).count())};
    const int r = ppoll(fds, n, &ts, nullptr);
    return r > 0;
}

}  // namespace orv::platform
