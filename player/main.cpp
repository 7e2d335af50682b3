// OrvaneRun: the player. Lets the engine open the game window from the settings document and
// drives it one engine step at a time until the game is over.
#include <csignal>

#include "EnginePlayer.h"
#include "Platform.h"

namespace {
// A termination request (SIGTERM, SIGINT) ends the loop so the engine shuts down cleanly.
volatile std::sig_atomic_t g_stop = 0;
// The longest sleep between two steps while nothing is due: a request to stop that comes just
// before a sleep is seen at most this late.
constexpr int kLongestWaitMs = 1000;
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
    // Each step is followed by a sleep until the window has an event or the engine has work due
    // (a still page costs next to nothing; while something moves, the steps come at the frames).
    while (!getGameOver() && !g_stop) {
        UpdateRenderWindow();
        if (!g_stop) WaitForNextStep(kLongestWaitMs);
    }
    DestroyRenderWindow();
    return 0;
}
