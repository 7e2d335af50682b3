// Scene cost: the engine's step (update with running tweens + draw) for N sprites, against a
// plain SFML loop that animates and draws the same N sprites with the same textures in the same
// window, in the same run. Half of the sprites are children of the other half (drawn through
// their parent's transform, in both loops).
//
// Run under a display (xvfb-run -a ./bench/sprites_bench [N ...] [--engine-only|--plain-only]).
// Prints ms per frame for both loops (medians over chunks in which the two take turns) and their
// ratio, and for the engine the cost per sprite above an empty scene's frame (flat when the cost
// grows linearly in N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <SFML/Graphics.hpp>

#include "Engine.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Tween.h"
#include "entities/NSprite.h"

using namespace orv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTextures = 4;
// Small images: the frame's cost is then the per-sprite work of the engine and of the graphics
// driver, not the filling of pixels (which a software renderer makes slow and noisy).
constexpr unsigned kImageSize = 8;
constexpr int kChunks = 15;
constexpr double kLegMs = 2000;

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Placement {
    float x, y;
    int texture;
};

std::vector<Placement> placements(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(0, 600), y(0, 440);
    std::vector<Placement> out;
    for (int i = 0; i < n; ++i) out.push_back({x(rng), y(rng), i % kTextures});
    return out;
}

// The engine's scene: N registered sprites, each with an endless ping-pong rotation tween;
// every odd sprite is the child of the sprite before it.
void buildEngineScene(const std::vector<Placement>& where) {
    EntityRegistry& reg = *Services::Entities();
    reg.entityLayers.clear();
    reg.touch();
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

double engineFrameMs(int frames) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) Services::UpdateEngine(true, true);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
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
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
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

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double engine = 0, plain = 0, ratio = 0;
};

// The two loops take turns in short chunks, so that both see the same load of the machine; the
// figures are the medians over the chunks (the ratio the median of the chunks' ratios).
Figures measure(const std::vector<Placement>& where, const std::vector<const sf::Texture*>& textures, int framesPerChunk,
                bool runEngine, bool runPlain) {
    buildEngineScene(where);
    PlainScene plain(where, textures);
    if (runEngine) engineFrameMs(5);  // warm-up: first lookups, first uploads
    if (runPlain) plain.frameMs(5);
    std::vector<double> e, p, r;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        if (runEngine) e.push_back(engineFrameMs(framesPerChunk));
        if (runPlain) p.push_back(plain.frameMs(framesPerChunk));
        if (runEngine && runPlain) r.push_back(e.back() / p.back());
    }
    return {median(e), median(p), median(r)};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool runEngine = true, runPlain = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--engine-only")
            runPlain = false;
        else if (a == "--plain-only")
            runEngine = false;
        else if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {100, 1000, 5000};

    const auto dir = std::filesystem::temp_directory_path() / ("orvane_sprites_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    writeFile(dir / "Config/settings.xml",
              "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
              "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\"/>"
              "</Quillwick>\n");
    writeFile(dir / "Scripts/start.txt", "// bench\n");
    for (int i = 0; i < kTextures; ++i) {
        sf::Image image;
        image.create(kImageSize, kImageSize, sf::Color(static_cast<sf::Uint8>(60 * i), 200, static_cast<sf::Uint8>(255 - 60 * i)));
        std::filesystem::create_directories(dir / "Images");
        image.saveToFile((dir / "Images" / ("img" + std::to_string(i) + ".png")).string());
    }
    std::filesystem::current_path(dir);

    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "the engine did not start (no display?)\n");
        return 1;
    }
    Services::pRenderWindow->setVerticalSyncEnabled(false);
    Services::pRenderWindow->setFramerateLimit(0);
    NovelState& state = *Services::SysVars();
    state.m_renderMode = 1;  // every step draws: no pacing
    state.m_debugOutput = false;

    std::vector<const sf::Texture*> textures;
    std::vector<std::shared_ptr<Texture>> keep;
    for (int i = 0; i < kTextures; ++i) {
        std::shared_ptr<Texture> t;
        Services::pTexturePool->getNewResource(t, L"Images/img" + std::to_wstring(i) + L".png", false);
        keep.push_back(t);
        textures.push_back(&t->m_texture);
    }

    // The frame of an empty scene: what every frame costs before its sprites.
    const Figures empty = measure({}, textures, 20, true, true);
    std::printf("empty scene: engine %.3f ms/frame, plain %.3f ms/frame\n", empty.engine, empty.plain);
    std::printf("%8s %14s %14s %8s %22s\n", "sprites", "engine ms/fr", "plain ms/fr", "ratio",
                "engine us/sprite (>0)");
    for (int n : sizes) {
        const int frames = n <= 100 ? 20 : n <= 1000 ? 8 : 3;
        const Figures f = measure(placements(n), textures, frames, runEngine, runPlain);
        std::printf("%8d %14.3f %14.3f %8.2f %22.3f\n", n, f.engine, f.plain, f.ratio,
                    runEngine ? (f.engine - empty.engine) * 1000.0 / n : 0.0);
        std::fflush(stdout);
    }

    Services::Entities()->entityLayers.clear();
    Services::Entities()->touch();
    keep.clear();
    DestroyRenderWindow();
    std::filesystem::current_path(dir.parent_path());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
