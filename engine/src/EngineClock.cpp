/*
 * Reads time through one replaceable function pointer, using the steady clock while it is null.
 */
#include "EngineClock.h"

namespace orv {

namespace {
EngineClockFunction g_clock = nullptr;
}

EngineTime engineNow() { return g_clock ? g_clock() : std::chrono::steady_clock::now(); }

void setEngineClock(EngineClockFunction clock) { g_clock = clock; }

}  // namespace orv
