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

// Due times, on the engine clock: when something next changes by itself. kDueNow asks for the
// next frame, kNeverDue says nothing changes until input or a script line changes it.
inline constexpr EngineTime kDueNow = EngineTime::min();
inline constexpr EngineTime kNeverDue = EngineTime::max();

// Milliseconds from since to now, as the tweens measure them.
inline float engineMsSince(EngineTime since) {
    return std::chrono::duration<float, std::milli>(engineNow() - since).count();
}

}  // namespace orv
