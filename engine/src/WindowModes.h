// The window modes of the screen command: which full-screen video mode stands for a size, how
// the logical resolution is letterboxed into a window, and where a window goes on the screen.
#pragma once

#include <vector>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Window/VideoMode.hpp>

#include "Platform.h"

namespace orv::windowmode {

// The mode of the list (best first) closest to width x height in both directions, from the
// first on: a mode at least as close in width and in height as the best so far becomes the best
// (so later modes win ties). Only modes of bitsPerPixel are looked at when the list has any.
sf::VideoMode closestFullscreenMode(const std::vector<sf::VideoMode>& modes, unsigned width, unsigned height,
                                    unsigned bitsPerPixel);

// The viewport (fractions of the window) that shows a width x height view as large as the window
// allows, centred, with bars on the two sides that are left over.
sf::FloatRect letterboxViewport(sf::Vector2u window, unsigned width, unsigned height);

// Where a window of width x height of a mode goes on monitor: mode 1 centred (its top-left corner
// kept on the monitor), modes 0 and 2 at the monitor's top-left.
sf::Vector2i windowPosition(int mode, const platform::ScreenRect& monitor, unsigned width, unsigned height);

// A full-screen mode at a changed resolution puts the old resolution back when its window goes:
// at shutdown the window is closed for that (nothing happens in the other modes).
void restoreScreenResolution();
// Kept by the screen command: the new window is (or is not) at a resolution of its own.
void setResolutionChanged(bool changed);

}  // namespace orv::windowmode
