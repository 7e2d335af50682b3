// The main of every test program: message boxes never block and the debugger channel is
// captured before the first test starts.
#include <dlfcn.h>

#include <clocale>
#include <cstdlib>
#include <string>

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

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's runtime takes the 16 bytes in front of a dynamically allocated thread-local
// block, when the block starts 16 bytes into a page, for a header that this C library no longer
// writes. A block of the graphics driver's that lands there by chance gives it a garbage memory
// range, and its scan at exit crashes ("Tracer caught signal 11"), failing a test that passed
// (a few runs in a hundred). Without that tracking nothing is lost: those blocks are ordinary heap
// blocks, reachable from the thread's own thread-local area that the checker scans anyway.
namespace {
constexpr const char* kAsanDefaults = "intercept_tls_get_addr=0";
}
extern "C" const char* __asan_default_options() { return kAsanDefaults; }
#endif

namespace orv::test {
void installTestHooks();
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
#if defined(__SANITIZE_ADDRESS__)
    {
        // The engine's programs that tests start (the player, the launcher) run with it too;
        // an explicit setting in the environment still wins.
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(kAsanDefaults) + (given && *given ? ":" + std::string(given) : "");
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
#endif
    // Keep Mesa's software driver mapped for the life of the process, so that what it allocates
    // can still be attributed to it when the leak checker runs at exit.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    orv::test::installTestHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
