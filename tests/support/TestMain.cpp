// The main of every test program: message boxes never block and the debugger channel is
// captured before the first test starts.
#include <dlfcn.h>

#include <clocale>

#include <gtest/gtest.h>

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
