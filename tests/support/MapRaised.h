// Windows mapped on top, for programs on the tests' shared display (included once per program:
// by the test main, and by the library that the tests preload into the player they start).
//
// The test programs run side by side on one display without a window manager, and every engine
// window of the tests opens at the same place. The graphics library's window creation waits
// until its new window is at least partly visible, so a window mapped under a newer one that
// covers it (its program was paused between creating and mapping the window while another test
// opened its own) waits for as long as newer windows keep covering it: seconds, or past the
// test's time limit when the tests keep coming. A window manager would put a newly mapped window
// on top; here every window is mapped on top (the library's calls come to this definition).
#pragma once

#include <X11/Xlib.h>

extern "C" int XMapWindow(Display* display, Window window) { return XMapRaised(display, window); }
