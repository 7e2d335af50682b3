// Fragment shaders. For now this header holds only the engine's built-in transition shaders,
// which the game-file stream serves for their Shaders/ paths so that fades and image
// transitions work without any game files.
#pragma once

#include <string>

namespace orv {

class NShader {
public:
    // The GLSL source of a built-in shader for exactly "Shaders/ov_fadein_alpha",
    // "Shaders/ov_fadeout_alpha", "Shaders/ov_imageTransition" and
    // "Shaders/ov_imageTransition_alpha" (relative path, "/" separators); "" for any other path.
    static std::string getBuiltInShaderSource(const std::wstring& relativePath);
};

}  // namespace orv
