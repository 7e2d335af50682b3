// The player's wait between steps: it sleeps until the render window has an event or the engine
// has work due, instead of stepping at a fixed rate.
#include <algorithm>
#include <chrono>

#include "EnginePlayer.h"
#include "NovelState.h"
#include "Platform.h"
#include "Services.h"

// Last: the X headers define words (None, Bool) that the graphics library's headers use.
#include <GL/glx.h>

ORVANE_API void WaitForNextStep(int maxMilliseconds) {
    using namespace orv;
    const std::chrono::microseconds limit = std::chrono::milliseconds(std::max(maxMilliseconds, 0));
    if (!Services::SysVars() || !Services::pRenderWindow || !Services::pRenderWindow->isOpen()) {
        platform::sleepMs(1);
        return;
    }
    // An uncovered window is painted again at the next step that may draw.
    const platform::WindowHandle window = Services::renderWindowHandle();
    if (platform::takeExposure(window)) Services::forceRender();
    const std::chrono::microseconds wait = Services::timeUntilNextStep(limit);
    if (wait.count() <= 0) return;
    // The connection the window reads its events from is the one its graphics context was made
    // on; without a current context the wait cannot see input coming and stays short.
    Display* display = glXGetCurrentDisplay();
    if (!display) {
        platform::sleepMs(1);
        return;
    }
    platform::waitForWindowEvent(display, window, wait);
}
