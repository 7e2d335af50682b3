// The movie layer's FFmpeg libraries are loaded when the first movie opens, not with the engine:
// they and what they bring (about 130 libraries, some 28 MiB) would otherwise be mapped before
// the first frame of every game, movies or not. FFmpegLoader.cpp defines the FFmpeg functions the
// movie layer calls; each forwards to the loaded library.
#pragma once

#include <string>

namespace orv::ffmpeg {

// Loads the libraries once (any thread); false when one of them or one of their functions is
// missing, which whyNotLoaded() then names.
bool loaded();
const std::string& whyNotLoaded();

}  // namespace orv::ffmpeg
