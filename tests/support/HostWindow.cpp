/*
 * Acts as a separate X client beside the engine: it owns one display connection and one plain
 * window, looks up other windows and puts synthetic events into them. When the connection could
 * not be opened, the methods do nothing or give 0. Each sender fills a zeroed event, sends it and
 * ends with XSync, so the server has processed the request on return, though the receiving program
 * may not have read the event yet. The lookups by title give ids the senders can take.
 */
#include "TestSupport.h"
#include "XEvents.h"

#include <chrono>
#include <thread>

namespace orv::test {

namespace {
// Windows of other test programs come and go while this one looks at them: an X error about a
// window that has just gone is expected, never a reason to end the test program.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XEvent closeRequestEvent(Display* dpy, Window window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    return ev;
}

HostWindow::HostWindow(int width, int height) {
    // The handler is process-wide and stays after this object is gone; Xlib's default one would
    // end the program on the first error.
    XSetErrorHandler(&ignoreXError);
    Display* dpy = XOpenDisplay(nullptr);
    m_display = dpy;
    if (!dpy) return;
    m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(dpy, m_window);
    // Without this the requests could still sit in Xlib's buffer, and another connection given the
    // window's id would not find it.
    XSync(dpy, False);
}

HostWindow::~HostWindow() {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    if (m_window) XDestroyWindow(dpy, m_window);
    XCloseDisplay(dpy);
}

unsigned long HostWindow::parentOf(unsigned long window) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // Fails for a window that has gone, since the error is ignored; the child list must be freed
    // though only the parent is wanted.
    if (!XQueryTree(dpy, window, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return parent;
}

void HostWindow::sendCloseRequest(unsigned long window) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    XEvent ev = closeRequestEvent(dpy, window);
    // With an empty mask the event goes to the client that created the window, whatever events it
    // selected.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XSync(dpy, False);
}

void HostWindow::sendPointerButton(unsigned long window, unsigned button) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = dpy;
        ev.xbutton.window = window;
        ev.xbutton.root = DefaultRootWindow(dpy);
        ev.xbutton.button = button;
        ev.xbutton.x = ev.xbutton.y = 10;
        ev.xbutton.same_screen = True;
        // True lets the event pass to an ancestor when no client selected it on this window.
        XSendEvent(dpy, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XSync(dpy, False);
}

void HostWindow::sendFocusIn(unsigned long window) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    XEvent ev{};
    ev.xfocus.type = FocusIn;
    ev.xfocus.display = dpy;
    ev.xfocus.window = window;
    // Looks like focus coming from an unrelated window, not from a grab; the server's real input
    // focus does not move.
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    XSendEvent(dpy, window, False, FocusChangeMask, &ev);
    XSync(dpy, False);
}

void HostWindow::sendKey(unsigned long window, unsigned long keysym, bool pressOnly) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    for (int type : {KeyPress, KeyRelease}) {
        if (type == KeyRelease && pressOnly) break;
        XEvent ev{};
        ev.xkey.type = type;
        ev.xkey.display = dpy;
        ev.xkey.window = window;
        ev.xkey.root = DefaultRootWindow(dpy);
        // The modifier state stays 0, so a keysym that needs Shift arrives as its key's unshifted
        // one.
        ev.xkey.keycode = XKeysymToKeycode(dpy, static_cast<KeySym>(keysym));
        ev.xkey.x = ev.xkey.y = 10;
        ev.xkey.same_screen = True;
        XSendEvent(dpy, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    XSync(dpy, False);
}

void HostWindow::sendPointerMotion(unsigned long window, int x, int y) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return;
    XEvent ev{};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.display = dpy;
    ev.xmotion.window = window;
    ev.xmotion.root = DefaultRootWindow(dpy);
    ev.xmotion.x = x;
    ev.xmotion.y = y;
    ev.xmotion.same_screen = True;
    // The real pointer stays put, so asking the server for its position does not give x and y.
    XSendEvent(dpy, window, True, PointerMotionMask, &ev);
    XSync(dpy, False);
}

// Looks only at direct children of the root, for an exact title; among duplicates the lowest in
// the stacking order wins.
unsigned long HostWindow::findByTitle(const std::string& title) const {
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy) return 0;
    Window root = DefaultRootWindow(dpy), parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

unsigned long HostWindow::waitForTitle(const std::string& title) const {
    unsigned long found = 0;
    // Gives up with 0 after 100 tries, about 2 seconds; a window found on the third try returns
    // after about 60 ms.
    for (int i = 0; i < 100 && !found; ++i) {
        found = findByTitle(title);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // also once found: it is just mapped
    }
    return found;
}

}  // namespace orv::test
