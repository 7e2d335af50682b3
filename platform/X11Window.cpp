// X11 specifics: a non-fatal error handler, the child window an editor host renders into, and
// the monitors of the screen.
#include "Platform.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "X11Glx.h"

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

bool primaryMonitor(ScreenRect& out) {
    // Asked on a connection of our own (host thread), each time: monitors come and go.
    Display* dpy = childDisplay();
    if (!dpy) return false;
    const int screen = DefaultScreen(dpy);
    out = {0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)), static_cast<unsigned>(DisplayHeight(dpy, screen))};
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) ||
        (major < 1 || (major == 1 && minor < 5)))
        return true;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, RootWindow(dpy, screen), True, &count);
    if (!monitors) return true;
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i)
        if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0) chosen = &monitors[i];
    for (int i = 0; i < count && !chosen; ++i)
        if (monitors[i].width > 0 && monitors[i].height > 0) chosen = &monitors[i];
    if (chosen)
        out = {chosen->x, chosen->y, static_cast<unsigned>(chosen->width), static_cast<unsigned>(chosen->height)};
    XRRFreeMonitors(monitors);
    return true;
}

namespace {
Bool isMapNotifyOf(Display*, XEvent* ev, XPointer window) {
    return ev->type == MapNotify && ev->xmap.window == *reinterpret_cast<Window*>(window);
}
}  // namespace

WindowHandle createTopLevelWindow(const TopLevelWindowRequest& r) {
    Display* dpy = childDisplay();
    if (!dpy || r.rect.width == 0 || r.rect.height == 0) return 0;
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    XVisualInfo* info = glx::chooseVisual(dpy, screen, r.antialiasing);
    Visual* visual = info ? info->visual : DefaultVisual(dpy, screen);
    const int depth = info ? info->depth : DefaultDepth(dpy, screen);
    XSetWindowAttributes attrs{};
    attrs.colormap = XCreateColormap(dpy, root, visual, AllocNone);
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(dpy, root, r.rect.x, r.rect.y, r.rect.width, r.rect.height, 0, depth, InputOutput,
                             visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (info) XFree(info);
    if (!w) return 0;

    // Where it is and that it keeps its size.
    if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
        hints->x = r.rect.x;
        hints->y = r.rect.y;
        hints->min_width = hints->max_width = static_cast<int>(r.rect.width);
        hints->min_height = hints->max_height = static_cast<int>(r.rect.height);
        XSetWMNormalHints(dpy, w, hints);
        XFree(hints);
    }
    // The decorations: a title bar with a close button, or none.
    struct MotifHints {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } motif{};
    constexpr unsigned long kFunctions = 1UL << 0, kDecorations = 1UL << 1;
    constexpr unsigned long kFunctionMove = 1UL << 2, kFunctionClose = 1UL << 5;
    constexpr unsigned long kDecorBorder = 1UL << 1, kDecorTitle = 1UL << 3, kDecorMenu = 1UL << 4;
    motif.flags = kFunctions | kDecorations;
    motif.functions = kFunctionMove | kFunctionClose;
    motif.decorations = r.decorated ? (kDecorBorder | kDecorTitle | kDecorMenu) : 0;
    const Atom motifAtom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, w, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
    Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, w, &deleteWindow, 1);
    XClassHint classHint{const_cast<char*>("orvane"), const_cast<char*>("Orvane")};
    XSetClassHint(dpy, w, &classHint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (!r.title.empty()) {
        XStoreName(dpy, w, r.title.c_str());
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(r.title.data()),
                        static_cast<int>(r.title.size()));
    }
    XMapRaised(dpy, w);
    // Viewable before anyone draws into it (a window manager may take a moment).
    XEvent ev;
    for (int waited = 0; waited < 2000 && !XCheckIfEvent(dpy, &ev, &isMapNotifyOf, reinterpret_cast<XPointer>(&w));
         ++waited)
        sleepMs(1);
    XSelectInput(dpy, w, NoEventMask);
    // A window manager may have placed it elsewhere: it goes where it was asked to be.
    XMoveWindow(dpy, w, r.rect.x, r.rect.y);
    XSync(dpy, False);
    return w;
}

bool takeCloseRequest(WindowHandle window) {
    Display* dpy = childDisplay();
    if (!dpy || !window) return false;
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    bool asked = false;
    XEvent ev;
    while (XCheckTypedWindowEvent(dpy, window, ClientMessage, &ev)) {
        if (ev.xclient.message_type != protocols || ev.xclient.format != 32) continue;
        const Atom what = static_cast<Atom>(ev.xclient.data.l[0]);
        if (what == deleteWindow) {
            asked = true;
        } else if (what == ping) {
            const Window root = DefaultRootWindow(dpy);
            ev.xclient.window = root;
            XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
            XFlush(dpy);
        }
    }
    return asked;
}

void destroyTopLevelWindow(WindowHandle window) {
    Display* dpy = childDisplay();
    if (!dpy || !window) return;
    XWindowAttributes attrs{};
    const bool known = XGetWindowAttributes(dpy, window, &attrs);
    XDestroyWindow(dpy, window);
    if (known && attrs.colormap) XFreeColormap(dpy, attrs.colormap);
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

// An exposure of the watched window is queued on the exposure connection; anything else (events
// of windows watched before, gone since) is dropped, so it cannot keep the wait from sleeping.
bool exposureQueued() {
    Display* dpy = exposureDisplay();
    if (!dpy || !g_watched) return false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XPeekEvent(dpy, &ev);
        if (ev.xany.window == g_watched && ev.type == Expose) return true;
        XNextEvent(dpy, &ev);
    }
    return false;
}
}  // namespace

namespace {
// A close request (or a ping) for a window the engine made waits on the connection that made
// it. Whatever else waits there is dropped: events of windows gone since, and the structure
// events of the window's own mapping that arrived before it stopped asking for them (takeCloseRequest
// takes only client messages, so such an event left queued kept the wait from ever sleeping).
bool ownRequestQueued(WindowHandle window) {
    Display* dpy = childDisplay();
    if (!dpy || !window) return false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XPeekEvent(dpy, &ev);
        if (ev.xany.window == window && ev.type == ClientMessage) return true;
        XNextEvent(dpy, &ev);
    }
    return false;
}
}  // namespace

bool waitForWindowEvent(void* display, WindowHandle window, std::chrono::microseconds timeout) {
    auto* dpy = static_cast<Display*>(display);
    if (exposureQueued() || ownRequestQueued(window)) return true;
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
    pollfd fds[3];
    nfds_t n = 0;
    if (dpy) fds[n++] = {ConnectionNumber(dpy), POLLIN, 0};
    if (Display* e = exposureDisplay(); e && g_watched) fds[n++] = {ConnectionNumber(e), POLLIN, 0};
    if (Display* own = childDisplay(); own && own != dpy) fds[n++] = {ConnectionNumber(own), POLLIN, 0};
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec ts{static_cast<time_t>(secs.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - secs).count())};
    const int r = ppoll(fds, n, &ts, nullptr);
    return r > 0;
}

}  // namespace orv::platform
