// The engine started for a drawing benchmark: the player's start-up in the current folder, with
// every step drawing (no pacing, no vertical sync) and the debug log quiet.
#pragma once

#include <cstdio>

#include "Engine.h"
#include "NovelState.h"
#include "Services.h"

namespace orv::bench {

inline bool startDrawingEngine() {
    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "the engine did not start (no display?)\n");
        return false;
    }
    Services::pRenderWindow->setVerticalSyncEnabled(false);
    Services::pRenderWindow->setFramerateLimit(0);
    NovelState& state = *Services::SysVars();
    state.m_renderMode = 1;  // every step draws
    state.m_debugOutput = false;
    return true;
}

}  // namespace orv::bench
