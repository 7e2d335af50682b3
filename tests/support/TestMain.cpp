// The main of every test program: message boxes never block and the debugger channel is
// captured before the first test starts.

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool, ...) would clash with its names.
#include "DriverPin.h"
#include "MapRaised.h"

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
    orv::test::pinSoftwareGLDriver();
    orv::test::installTestHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
