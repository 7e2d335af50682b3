// The main of every test program: message boxes never block and the debugger channel is
// captured before the first test starts.
#include <clocale>

#include <gtest/gtest.h>

namespace orv::test {
void installTestHooks();
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    orv::test::installTestHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
