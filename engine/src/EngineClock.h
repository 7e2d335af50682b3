// The time the engine's animations run on: tweens, frame animations, shader effects and
// particles all read it. It is the steady clock; a test installs its own function to step time
// by hand.
#pragma once

#include <chrono>

namespace orv {

using EngineTime = std::chrono::steady_clock::time_point;
using EngineClockFunction = EngineTime (*)();

// Now, by the installed clock (the steady clock unless replaced).
EngineTime engineNow();
// Replaces the clock; nullptr goes back to the steady clock. Host thread only.
void setEngineClock(EngineClockFunction clock);

// Milliseconds from since to now, as the tweens measure them.
inline float engineMsSince(EngineTime since) {
    return std::chrono::duration<float, std::milli>(engineNow() - since).count();
}

}  // namespace orv
