// OrvaneRun: the player. Lets the engine open the game window from the settings document and
// drives it one engine step at a time until the game is over.
#include <csignal>

#include "Engine.h"
#include "Platform.h"

namespace {
// A termination request (SIGTERM, SIGINT) ends the loop so the engine shuts down cleanly.
volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }
}  // namespace

int main() {
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    SetupBugTrapExceptionHandler();
    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        // Without a display the engine has said why in its one line, and no box can be shown.
        if (!orv::platform::displayCanBeOpened()) return 1;
        orv::platform::MessageBoxRequest box;
        box.text = "Error creating render window!";
        box.title = "Error";
        orv::platform::messageBox(box);
        return 1;
    }
    while (!getGameOver() && !g_stop) {
        UpdateRenderWindow();
        orv::platform::sleepMs(1);
    }
    DestroyRenderWindow();
    return 0;
}
