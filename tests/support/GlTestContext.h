// For tests that use OpenGL (textures, shaders, fonts).
#pragma once

#include <SFML/Window/Context.hpp>

namespace orv::test {

// Keeps one GL context, and so SFML's display connection, for the rest of the process.
// Without it SFML closes the display whenever its last graphics object goes; a virtual X
// server with no client left then resets and refuses the next connection for a moment
// ("Failed to open X11 display").
inline void holdGlContextUntilExit() {
    static sf::Context* context = new sf::Context;
    (void)context;
}

}  // namespace orv::test
