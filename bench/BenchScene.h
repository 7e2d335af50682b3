// What the drawing benchmarks share: the engine's frame for a scene against a plain SFML loop that
// draws the same in the same window, in the same run. The two loops take turns in short chunks, so
// that both see the same load of the machine; the figures are the medians over the chunks (the
// ratio the median of the chunks' ratios).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "BenchGame.h"
#include "EntityRegistry.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv::bench {

// The scene sizes the command line names (its whole numbers above 0), or otherwise.
inline std::vector<int> sizesFromArguments(int argc, char** argv, std::vector<int> otherwise) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
    return sizes.empty() ? otherwise : sizes;
}

// Milliseconds since t.
inline double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The median of the figures (0 for none).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds a frame over frames calls of frame().
template <class Frame>
double msPerFrame(int frames, Frame&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

// The engine's whole step (update and draw), as the player runs it.
inline double engineStepMs(int frames) {
    return msPerFrame(frames, [] { Services::UpdateEngine(true, true); });
}

struct Figures {
    double engine = 0, plain = 0, ratio = 0;
};

// engine(frames) and plain(frames) give milliseconds a frame; a loop that is not run gives 0.
template <class Engine, class Plain>
Figures takeTurns(int chunks, int framesPerChunk, Engine&& engine, Plain&& plain, bool runEngine = true,
                  bool runPlain = true) {
    std::vector<double> e, p, r;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        if (runEngine) e.push_back(engine(framesPerChunk));
        if (runPlain) p.push_back(plain(framesPerChunk));
        if (runEngine && runPlain) r.push_back(e.back() / p.back());
    }
    return {median(e), median(p), median(r)};
}

// Where the N entities of a scene stand (the same every run) and which of the textures each shows.
struct Placement {
    float x, y;
    int texture;
};
inline std::vector<Placement> placements(int n, int textures, float width, float height) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(0, width), y(0, height);
    std::vector<Placement> out;
    for (int i = 0; i < n; ++i) out.push_back({x(rng), y(rng), i % textures});
    return out;
}

// Removes every entity of the scene.
inline void clearScene() {
    EntityRegistry& reg = *Services::Entities();
    reg.entityLayers.clear();
    reg.touch();
}

// Images/img0.png ... of the game folder: small squares of distinct colours. Small images keep
// the frame's cost on the per-entity work of the engine and of the graphics driver, not the
// filling of pixels (which a software renderer makes slow and noisy).
inline void writeSquareImages(const std::filesystem::path& game, int count, unsigned size) {
    std::filesystem::create_directories(game / "Images");
    for (int i = 0; i < count; ++i) {
        sf::Image image;
        image.create(size, size, sf::Color(static_cast<sf::Uint8>(60 * i), 200, static_cast<sf::Uint8>(255 - 60 * i)));
        image.saveToFile((game / "Images" / ("img" + std::to_string(i) + ".png")).string());
    }
}

// The engine's own textures of those images, for the plain loop to draw (released before the
// engine's window goes).
struct PoolTextures {
    std::vector<std::shared_ptr<Texture>> held;
    std::vector<const sf::Texture*> textures;
    explicit PoolTextures(int count) {
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<Texture> t;
            Services::pTexturePool->getNewResource(t, L"Images/img" + std::to_wstring(i) + L".png", false);
            held.push_back(t);
            textures.push_back(&t->m_texture);
        }
    }
    void release() {
        textures.clear();
        held.clear();
    }
};

}  // namespace orv::bench
