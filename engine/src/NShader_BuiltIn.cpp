// The four transition shaders built into the engine. GLSL 1.10 fragment shaders with SFML's
// conventions: the drawn texture in "texture", the vertex colour in gl_Color, texture
// coordinates in gl_TexCoord[0]. The frame loop sets time_passed_fraction (0 to 1) and the
// extra images var0 (mask or destination) and var1 (mask of the image wipe).
#include "NShader.h"

namespace orv {

namespace {

// Pixels appear where the mask (red channel of var0) is darkest first.
constexpr const char* FADEIN_ALPHA = R"(
#version 110
uniform sampler2D texture;
uniform float time_passed_fraction;
uniform sampler2D var0;

void main()
{
    vec4 src = texture2D(texture, gl_TexCoord[0].xy);
    float mask = texture2D(var0, gl_TexCoord[0].xy).r;
    if (mask > time_passed_fraction)
        gl_FragColor = vec4(src.rgb, 0.0);
    else
        gl_FragColor = gl_Color * src;
}
)";

// Pixels vanish where the mask (red channel of var0) is darkest first.
constexpr const char* FADEOUT_ALPHA = R"(
#version 110
uniform sampler2D texture;
uniform float time_passed_fraction;
uniform sampler2D var0;

void main()
{
    vec4 src = texture2D(texture, gl_TexCoord[0].xy);
    float mask = texture2D(var0, gl_TexCoord[0].xy).r;
    if (mask <= time_passed_fraction)
        gl_FragColor = vec4(src.rgb, 0.0);
    else
        gl_FragColor = gl_Color * src;
}
)";

// Cross-fade from the drawn image to the destination image var0.
constexpr const char* IMAGE_TRANSITION = R"(
#version 110
uniform sampler2D texture;
uniform float time_passed_fraction;
uniform sampler2D var0;

void main()
{
    vec4 src = texture2D(texture, gl_TexCoord[0].xy);
    vec4 dest = texture2D(var0, gl_TexCoord[0].xy);
    gl_FragColor = gl_Color * (dest * time_passed_fraction + src * (1.0 - time_passed_fraction));
}
)";

// Wipe from the drawn image to the destination image var0 in the order of the mask var1's
// brightness (red channel), darkest first.
constexpr const char* IMAGE_TRANSITION_ALPHA = R"(
#version 110
uniform sampler2D texture;
uniform float time_passed_fraction;
uniform sampler2D var0;
uniform sampler2D var1;

void main()
{
    vec4 src = texture2D(texture, gl_TexCoord[0].xy);
    vec4 dest = texture2D(var0, gl_TexCoord[0].xy);
    float mask = texture2D(var1, gl_TexCoord[0].xy).r;
    if (mask <= time_passed_fraction)
        gl_FragColor = gl_Color * dest;
    else
        gl_FragColor = gl_Color * src;
}
)";

}  // namespace

std::string NShader::getBuiltInShaderSource(const std::wstring& relativePath) {
    if (relativePath == L"Shaders/ov_fadein_alpha") return FADEIN_ALPHA;
    if (relativePath == L"Shaders/ov_fadeout_alpha") return FADEOUT_ALPHA;
    if (relativePath == L"Shaders/ov_imageTransition") return IMAGE_TRANSITION;
    if (relativePath == L"Shaders/ov_imageTransition_alpha") return IMAGE_TRANSITION_ALPHA;
    return {};
}

}  // namespace orv
