// The player as it was before it slept until something was due: a step, then 1 ms of sleep. The
// start-up benchmark measures it beside the player for the figures of that loop.
#include <unistd.h>

#include <csignal>

#include "Engine.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }
}  // namespace

int main() {
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    SetupBugTrapExceptionHandler();
    if (!CreateRenderWindow_Simple(nullptr, 0)) return 1;
    while (!getGameOver() && !g_stop) {
        UpdateRenderWindow();
        usleep(1000);
    }
    DestroyRenderWindow();
    return 0;
}
