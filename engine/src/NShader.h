// Fragment shaders: loading them by name into the engine's shader table, and the engine's
// built-in transition shaders, which the game-file stream serves for their Shaders/ paths so
// that fades and image transitions work without any game files.
#pragma once

#include <string>

#include <SFML/Graphics/Shader.hpp>

namespace orv {

// The names of the built-in shaders.
inline const std::wstring kFadeInShader = L"ov_fadein_alpha";
inline const std::wstring kFadeOutShader = L"ov_fadeout_alpha";
inline const std::wstring kImageTransitionShader = L"ov_imageTransition";
inline const std::wstring kImageTransitionMaskShader = L"ov_imageTransition_alpha";

class NShader {
public:
    // The GLSL source of a built-in shader for exactly "Shaders/ov_fadein_alpha",
    // "Shaders/ov_fadeout_alpha", "Shaders/ov_imageTransition" and
    // "Shaders/ov_imageTransition_alpha" (relative path, "/" separators); "" for any other path.
    static std::string getBuiltInShaderSource(const std::wstring& relativePath);
    // True for the four built-in names (without the Shaders/ folder).
    static bool isBuiltInShader(const std::wstring& name);
    // Loads the fragment shader Shaders/ + name (patch file, file, then archive or built-in
    // source) into the engine's shader table; false with a log line when it cannot be loaded.
    static bool loadShader(const std::wstring& name);
    // The loaded shader of that name, loading it first when needed; null when unavailable.
    static sf::Shader* getShader(const std::wstring& name);
    // Counts the shaders filed in the table (from 1): what was found there under a generation
    // stays valid until the next load.
    static unsigned generation();
    // Shutdown: empties the shader table (with the render window's context current) and forgets
    // the load method, so a later start loads its game's shaders its own way.
    static void releaseAll();
};

}  // namespace orv
