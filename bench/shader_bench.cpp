// Shader cost: the engine's step (update + draw) for N sprites that each run a cross-fade
// (the image command's transition shader), against a plain SFML loop that draws the same N
// sprites with the same shader, uniforms and textures in the same window, in the same run. Then
// the masked screen transition: the engine's step with a transition running over an empty scene,
// against a plain loop doing the same window copy and shader draw.
//
// Run under a display (xvfb-run -a ./bench/shader_bench [N ...]). Prints ms per frame for both
// loops (medians over chunks in which the two take turns) and their ratio, the engine's cost per
// sprite above an empty scene's frame (flat when the cost grows linearly in N), and what the
// engine does per frame that it should not: shader compiles and log output (every texture pool
// lookup is logged, so no output means no lookups).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "BenchEngine.h"
#include "BenchGame.h"
#include "BenchScene.h"
#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Engine.h"
#include "EntityRegistry.h"
#include "NHelper.h"
#include "NShader.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NSprite.h"

using namespace orv;
using namespace orv::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTextures = 4;
constexpr unsigned kImageSize = 8;
constexpr int kChunks = 15;
constexpr double kFadeMs = 3600.0 * 1000.0;  // running for the whole bench

std::wstring imageName(int texture) { return L"img" + std::to_wstring(texture) + L".png"; }
int destinationOf(int texture) { return (texture + 1) % kTextures; }

// The engine's scene: N registered sprites, each cross-fading to the image after its own, as
// the image command starts it (one shader load per group of sprites, as per line).
void buildEngineScene(const std::vector<Placement>& where) {
    clearScene();
    EntityRegistry& reg = *Services::Entities();
    std::vector<tweencmd::Entities> groups(kTextures);
    for (size_t i = 0; i < where.size(); ++i) {
        const std::wstring name = L"s" + std::to_wstring(i);
        auto s = std::make_shared<NSprite>(ntype::CG, name, 1);
        sSprite& st = *s->newestState();
        st.setImage(imageName(where[i].texture));
        st.setPosition(where[i].x, where[i].y);
        reg.InsNovelEntity(s, 1, name);
        groups[static_cast<size_t>(where[i].texture)].push_back(s);
    }
    for (int t = 0; t < kTextures; ++t)
        if (!groups[static_cast<size_t>(t)].empty())
            tweencmd::startShaderEffect(groups[static_cast<size_t>(t)], kImageTransitionShader, kFadeMs,
                                        {imageName(destinationOf(t))}, false);
}

// The same cross-fades by hand: the shader's uniforms set per sprite and frame, each sprite
// drawn through it.
class PlainScene {
public:
    PlainScene(const std::vector<Placement>& where, const std::vector<const sf::Texture*>& textures,
               sf::Shader& shader)
        : m_textures(textures), m_shader(shader) {
        m_sprites.reserve(where.size());
        for (const Placement& p : where) {
            sf::Sprite s(*textures[static_cast<size_t>(p.texture)]);
            s.setPosition(p.x, p.y);
            m_sprites.push_back({s, p.texture});
        }
    }
    double frameMs(int frames) { return msPerFrame(frames, [this] { frame(); }); }

private:
    void frame() {
        sf::RenderWindow& window = *Services::pRenderWindow;
        window.setActive(true);
        const float t =
            static_cast<float>(std::chrono::duration<double, std::milli>(Clock::now() - m_begin).count() / kFadeMs);
        window.clear();
        for (const auto& [sprite, texture] : m_sprites) {
            m_shader.setUniform("texture", sf::Shader::CurrentTexture);
            m_shader.setUniform("time_passed_fraction", t);
            m_shader.setUniform("var0", *m_textures[static_cast<size_t>(destinationOf(texture))]);
            window.draw(sprite, &m_shader);
        }
        window.display();
    }

    std::vector<std::pair<sf::Sprite, int>> m_sprites;
    const std::vector<const sf::Texture*>& m_textures;
    sf::Shader& m_shader;
    Clock::time_point m_begin = Clock::now();
};

// The screen transition by hand: the window copied into a texture, the window cleared and the
// copy drawn through the fade-out shader with the mask.
class PlainTransition {
public:
    PlainTransition(sf::Shader& shader, const sf::Texture& mask) : m_shader(shader), m_mask(mask) {}
    double frameMs(int frames) { return msPerFrame(frames, [this] { frame(); }); }

private:
    void frame() {
        sf::RenderWindow& window = *Services::pRenderWindow;
        window.setActive(true);
        window.clear();
        const sf::Vector2u size = window.getSize();
        if (m_frame.getSize() != size) m_frame.create(size.x, size.y);
        m_frame.update(window);
        const float t =
            static_cast<float>(std::chrono::duration<double, std::milli>(Clock::now() - m_begin).count() / kFadeMs);
        m_shader.setUniform("texture", sf::Shader::CurrentTexture);
        m_shader.setUniform("time_passed_fraction", t);
        m_shader.setUniform("var0", m_mask);
        window.clear();
        window.draw(sf::Sprite(m_frame), &m_shader);
        window.display();
    }

    sf::Shader& m_shader;
    const sf::Texture& m_mask;
    sf::Texture m_frame;
    Clock::time_point m_begin = Clock::now();
};

// The engine and the plain loop taking turns, after a warm-up (first lookups, first uploads).
template <class Plain>
Figures measure(Plain& plain, int framesPerChunk) {
    engineStepMs(5);
    plain.frameMs(5);
    return takeTurns(kChunks, framesPerChunk, engineStepMs, [&](int frames) { return plain.frameMs(frames); });
}

// Over some engine frames: shaders compiled, and bytes the debug log grew by.
struct PerFrameWork {
    unsigned compiles = 0;
    long long logBytes = 0;
};
PerFrameWork perFrameWork(int frames) {
    NovelState& state = *Services::SysVars();
    state.m_debugOutput = true;
    NHelper::flushDebugLog(std::chrono::seconds(2));
    const auto logSize = [] {
        std::error_code ec;
        const auto size = std::filesystem::file_size("debug.txt", ec);
        return ec ? 0LL : static_cast<long long>(size);
    };
    const long long before = logSize();
    const unsigned generation = NShader::generation();
    engineStepMs(frames);
    NHelper::flushDebugLog(std::chrono::seconds(2));
    state.m_debugOutput = false;
    return {NShader::generation() - generation, logSize() - before};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> sizes = sizesFromArguments(argc, argv, {10, 100, 1000});

    TempGame game("Width=\"640\" Height=\"480\"", "sysWindowMode=\"1\"");
    game.write("Scripts/start.txt", "// bench\n");
    writeSquareImages(game.path, kTextures, kImageSize);
    sf::Image maskImage;
    maskImage.create(64, 48);
    for (unsigned y = 0; y < 48; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const auto v = static_cast<sf::Uint8>(x * 4);
            maskImage.setPixel(x, y, sf::Color(v, v, v));
        }
    maskImage.saveToFile((game.path / "Images/mask.png").string());

    if (!startDrawingEngine()) return 1;
    NovelState& state = *Services::SysVars();
    PoolTextures pool(kTextures);
    const std::vector<const sf::Texture*>& textures = pool.textures;
    // The plain loops' own shaders, from the same built-in sources.
    sf::Shader crossFade, fadeOut;
    crossFade.loadFromMemory(NShader::getBuiltInShaderSource(L"Shaders/ov_imageTransition"), sf::Shader::Fragment);
    fadeOut.loadFromMemory(NShader::getBuiltInShaderSource(L"Shaders/ov_fadeout_alpha"), sf::Shader::Fragment);

    std::printf("cross-fading sprites\n");
    buildEngineScene({});
    PlainScene emptyPlain({}, textures, crossFade);
    const Figures empty = measure(emptyPlain, 20);
    std::printf("empty scene: engine %.3f ms/frame, plain %.3f ms/frame\n", empty.engine, empty.plain);
    std::printf("%8s %14s %14s %8s %22s\n", "sprites", "engine ms/fr", "plain ms/fr", "ratio", "engine us/sprite (>0)");
    PerFrameWork work;
    for (int n : sizes) {
        const int frames = n <= 100 ? 20 : 8;
        const auto where = placements(n, kTextures, 600, 440);
        buildEngineScene(where);
        PlainScene plain(where, textures, crossFade);
        const Figures f = measure(plain, frames);
        std::printf("%8d %14.3f %14.3f %8.2f %22.3f\n", n, f.engine, f.plain, f.ratio,
                    (f.engine - empty.engine) * 1000.0 / n);
        std::fflush(stdout);
        const PerFrameWork w = perFrameWork(10);
        work.compiles += w.compiles;
        work.logBytes += w.logBytes;
    }
    std::printf("per frame, over 10 frames at each size: shader compiles %u, debug log bytes %lld\n", work.compiles,
                work.logBytes);

    std::printf("\nmasked screen transition (empty scene, 640x480)\n");
    buildEngineScene({});
    ScreenTransition& tr = state.m_screenTransition;
    tr = ScreenTransition{};
    tr.image = L"mask.png";
    tr.duration = static_cast<int>(kFadeMs);
    state.m_transitionFlags.restart = true;
    state.m_transitionFlags.fadeIn = false;
    std::shared_ptr<Texture> mask;
    Services::pTexturePool->getNewResource(mask, L"Images/mask.png", false);
    PlainTransition plainTransition(fadeOut, mask->m_texture);
    const Figures t = measure(plainTransition, 20);
    std::printf("%14s %14s %8s\n", "engine ms/fr", "plain ms/fr", "ratio");
    std::printf("%14.3f %14.3f %8.2f\n", t.engine, t.plain, t.ratio);
    const PerFrameWork tw = perFrameWork(10);
    std::printf("per frame, over 10 frames: shader compiles %u, debug log bytes %lld\n", tw.compiles, tw.logBytes);
    tr = ScreenTransition{};

    clearScene();
    pool.release();
    mask.reset();
    DestroyRenderWindow();
    return 0;
}
