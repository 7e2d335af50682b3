// Scene cost: the engine's step (update with running tweens + draw) for N sprites, against a
// plain SFML loop that animates and draws the same N sprites with the same textures in the same
// window, in the same run. Half of the sprites are children of the other half (drawn through
// their parent's transform, in both loops).
//
// Run under a display (xvfb-run -a ./bench/sprites_bench [N ...] [--engine-only|--plain-only]).
// Prints ms per frame for both loops (medians over chunks in which the two take turns) and their
// ratio, and for the engine the cost per sprite above an empty scene's frame (flat when the cost
// grows linearly in N).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "BenchEngine.h"
#include "BenchGame.h"
#include "BenchScene.h"
#include "EntityRegistry.h"
#include "Services.h"
#include "Tween.h"
#include "entities/NSprite.h"

using namespace orv;
using namespace orv::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTextures = 4;
constexpr unsigned kImageSize = 8;
constexpr int kChunks = 15;
constexpr double kLegMs = 2000;

// The engine's scene: N registered sprites, each with an endless ping-pong rotation tween;
// every odd sprite is the child of the sprite before it.
void buildEngineScene(const std::vector<Placement>& where) {
    clearScene();
    EntityRegistry& reg = *Services::Entities();
    const auto now = Clock::now();
    for (size_t i = 0; i < where.size(); ++i) {
        const std::wstring name = L"s" + std::to_wstring(i);
        auto s = std::make_shared<NSprite>(ntype::CG, name, 1);
        sSprite& st = *s->newestState();
        st.setImage(L"img" + std::to_wstring(where[i].texture) + L".png");
        if (i % 2 == 1) {
            st.setParentName(L"s" + std::to_wstring(i - 1));
            st.setPosition(8, 8);
        } else {
            st.setPosition(where[i].x, where[i].y);
        }
        Tween t(TweenType::ROTATION, TweenMethod::QUAD_IN_OUT, now, kLegMs, false, false);
        t.setInitVals({0}, true);
        t.setDestVals({360});
        t.loopMode = 2;
        t.setLoopCount(0);
        s->addTween(t);
        reg.InsNovelEntity(s, 1, name);
    }
}

// The same sprites by hand: the rotation computed per sprite and frame as the tween does it,
// children drawn through their parent's transform and colour.
class PlainScene {
public:
    PlainScene(const std::vector<Placement>& where, const std::vector<const sf::Texture*>& textures) {
        m_sprites.reserve(where.size());
        for (size_t i = 0; i < where.size(); ++i) {
            sf::Sprite s(*textures[static_cast<size_t>(where[i].texture)]);
            if (i % 2 == 1)
                s.setPosition(8, 8);
            else
                s.setPosition(where[i].x, where[i].y);
            m_sprites.push_back(s);
        }
    }
    double frameMs(int frames) {
        return msPerFrame(frames, [this] { frame(); });
    }

private:
    void frame() {
        sf::RenderWindow& window = *Services::pRenderWindow;
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - m_begin).count();
        window.clear();
        for (size_t i = 0; i < m_sprites.size(); ++i) {
            sf::Sprite& s = m_sprites[i];
            s.setRotation(static_cast<float>(ease(TweenMethod::QUAD_IN_OUT, std::fmod(t, kLegMs), 0, 360, kLegMs)));
            if (i % 2 == 1) {
                sf::Sprite tinted(s);
                tinted.setColor(m_sprites[i - 1].getColor());
                window.draw(tinted, sf::RenderStates(m_sprites[i - 1].getTransform()));
            } else {
                window.draw(s);
            }
        }
        window.display();
    }

    std::vector<sf::Sprite> m_sprites;
    Clock::time_point m_begin = Clock::now();
};

Figures measure(const std::vector<Placement>& where, const std::vector<const sf::Texture*>& textures, int framesPerChunk,
                bool runEngine, bool runPlain) {
    buildEngineScene(where);
    PlainScene plain(where, textures);
    if (runEngine) engineStepMs(5);  // warm-up: first lookups, first uploads
    if (runPlain) plain.frameMs(5);
    return takeTurns(
        kChunks, framesPerChunk, engineStepMs, [&](int frames) { return plain.frameMs(frames); }, runEngine, runPlain);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> sizes = sizesFromArguments(argc, argv, {100, 1000, 5000});
    bool runEngine = true, runPlain = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--engine-only")
            runPlain = false;
        else if (a == "--plain-only")
            runEngine = false;
    }

    TempGame game("Width=\"640\" Height=\"480\"", "sysWindowMode=\"1\"");
    game.write("Scripts/start.txt", "// bench\n");
    writeSquareImages(game.path, kTextures, kImageSize);
    if (!startDrawingEngine()) return 1;
    PoolTextures pool(kTextures);
    const std::vector<const sf::Texture*>& textures = pool.textures;

    // The frame of an empty scene: what every frame costs before its sprites.
    const Figures empty = measure({}, textures, 20, true, true);
    std::printf("empty scene: engine %.3f ms/frame, plain %.3f ms/frame\n", empty.engine, empty.plain);
    std::printf("%8s %14s %14s %8s %22s\n", "sprites", "engine ms/fr", "plain ms/fr", "ratio",
                "engine us/sprite (>0)");
    for (int n : sizes) {
        const int frames = n <= 100 ? 20 : n <= 1000 ? 8 : 3;
        const Figures f = measure(placements(n, kTextures, 600, 440), textures, frames, runEngine, runPlain);
        std::printf("%8d %14.3f %14.3f %8.2f %22.3f\n", n, f.engine, f.plain, f.ratio,
                    runEngine ? (f.engine - empty.engine) * 1000.0 / n : 0.0);
        std::fflush(stdout);
    }

    clearScene();
    pool.release();
    DestroyRenderWindow();
    return 0;
}
