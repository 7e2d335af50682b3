// The main of every test program: message boxes never block and the debugger channel is
// captured before the first test starts.
#include <dlfcn.h>

#include <clocale>

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool, ...) would clash with its names.
#include <X11/Xlib.h>

// The test programs run side by side on one display without a window manager, and every engine
// window of the tests opens at the same place. The graphics library's window creation waits
// until its new window is at least partly visible, so a window mapped under a newer one that
// covers it (its program was paused between creating and mapping the window while another test
// opened its own) waits for as long as newer windows keep covering it: seconds, or past the
// test's time limit when the tests keep coming. A window manager would put a newly mapped window
// on top; in the test programs every window is mapped on top (the library's calls come here).
extern "C" int XMapWindow(Display* display, Window window) { return XMapRaised(display, window); }

namespace orv::test {
void installTestHooks();
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    // Keep Mesa's software driver mapped for the life of the process, so that what it allocates
    // can still be attributed to it when the leak checker runs at exit.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    orv::test::installTestHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
