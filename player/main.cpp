// OrvaneRun: the player. Lets the engine open the game window from the settings document and
// drives it one engine step at a time.
#include "Engine.h"

int main() {
    SetupBugTrapExceptionHandler();
    return 0;
}
