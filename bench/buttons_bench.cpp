// Button scene cost: per frame the pointer's hover test over every button, the update and the
// draw of N buttons (a tenth of them ignore transparent pixels), against a plain SFML loop that
// tests each sprite's bounds against the pointer and draws the same N sprites with the same
// textures in the same window, in the same run. Also counts the heap allocations of a frame in
// which no button changes its image (there should be none).
//
// Run under a display (xvfb-run -a ./bench/buttons_bench [N ...]). Prints ms per frame for both
// loops (medians over chunks in which the two take turns), their ratio, and the engine's cost per
// button above an empty scene's frame (flat when the cost grows linearly in N).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <SFML/Graphics.hpp>

#include "Engine.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "Pointer.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NButton.h"

using namespace orv;
using Clock = std::chrono::steady_clock;

namespace {
std::atomic<long long> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions (GCC cannot see that they pair up).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr unsigned kImageSize = 8;
constexpr int kChunks = 15;
const sf::Vector2i kPointer{320, 240};

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<sf::Vector2f> placements(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(0, 630), y(0, 470);
    std::vector<sf::Vector2f> out;
    for (int i = 0; i < n; ++i) out.emplace_back(x(rng), y(rng));
    return out;
}

void buildEngineScene(const std::vector<sf::Vector2f>& where) {
    EntityRegistry& reg = *Services::Entities();
    reg.entityLayers.clear();
    reg.touch();
    for (size_t i = 0; i < where.size(); ++i) {
        const std::wstring name = L"b" + std::to_wstring(i);
        auto b = std::make_shared<NButton>(ntype::BUTTON, name, 1, 0, false);
        b->loadImages(L"up.png", L"over.png", L"down.png");
        b->setIgnoreTrans(i % 10 == 0);
        b->currentState().setPosition(where[i]);
        reg.InsNovelEntity(b, 1, name);
    }
}

// One frame as the frame loop runs it: the update (whose hover test runs while the window has
// the input focus; without it, the test runs here), the deferred work and the draw.
void engineFrame() {
    static const std::wstring kHover = L"left.click";
    if (!Services::hasInputFocus()) TestIfButtonTouchedOrClickExecuted(1, kHover);
    Services::UpdateEntities();
    Services::runDeferredFunctions();
    sf::RenderWindow& window = *Services::pRenderWindow;
    window.clear();
    Services::DrawEntities();
    window.display();
}

double engineFrameMs(int frames) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) engineFrame();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

class PlainScene {
public:
    PlainScene(const std::vector<sf::Vector2f>& where, const sf::Texture* up, const sf::Texture* over) : m_up(up), m_over(over) {
        for (const auto& p : where) {
            sf::Sprite s(*up);
            s.setPosition(p);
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
        const sf::Vector2f mouse = window.mapPixelToCoords(kPointer);
        window.clear();
        for (sf::Sprite& s : m_sprites) {
            const bool touched = s.getGlobalBounds().contains(mouse);
            const sf::Texture* want = touched ? m_over : m_up;
            if (s.getTexture() != want) s.setTexture(*want);
            window.draw(s);
        }
        window.display();
    }
    std::vector<sf::Sprite> m_sprites;
    const sf::Texture* m_up;
    const sf::Texture* m_over;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double engine = 0, plain = 0, ratio = 0;
    long long stillFrameAllocations = 0;
};

Figures measure(const std::vector<sf::Vector2f>& where, const sf::Texture* up, const sf::Texture* over, int framesPerChunk) {
    buildEngineScene(where);
    PlainScene plain(where, up, over);
    engineFrameMs(5);  // warm-up: the touched buttons change their image once, the first uploads
    plain.frameMs(5);
    Figures f;
    const long long before = g_allocations.load();
    engineFrame();
    f.stillFrameAllocations = g_allocations.load() - before;
    std::vector<double> e, p, r;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        e.push_back(engineFrameMs(framesPerChunk));
        p.push_back(plain.frameMs(framesPerChunk));
        r.push_back(e.back() / p.back());
    }
    f.engine = median(e);
    f.plain = median(p);
    f.ratio = median(r);
    return f;
}

void writeImage(const std::filesystem::path& p, sf::Color c) {
    sf::Image image;
    image.create(kImageSize, kImageSize, c);
    image.setPixel(0, 0, sf::Color::Transparent);
    image.saveToFile(p.string());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100, 1000, 5000};

    const auto dir = std::filesystem::temp_directory_path() / ("orvane_buttons_bench_" + std::to_string(::getpid()));
    writeFile(dir / "Config/settings.xml",
              "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
              "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\"/>"
              "</Quillwick>\n");
    writeFile(dir / "Scripts/start.txt", "// bench\n");
    std::filesystem::create_directories(dir / "Images");
    writeImage(dir / "Images/up.png", sf::Color(200, 60, 60));
    writeImage(dir / "Images/over.png", sf::Color(60, 200, 60));
    writeImage(dir / "Images/down.png", sf::Color(60, 60, 200));
    std::filesystem::current_path(dir);

    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "the engine did not start (no display?)\n");
        return 1;
    }
    Services::pRenderWindow->setVerticalSyncEnabled(false);
    Services::pRenderWindow->setFramerateLimit(0);
    NovelState& state = *Services::SysVars();
    state.m_debugOutput = false;
    Services::setPointerOverride(kPointer);

    std::shared_ptr<Texture> up, over;
    Services::pTexturePool->getNewResource(up, L"Images/up.png", false);
    Services::pTexturePool->getNewResource(over, L"Images/over.png", false);

    const Figures empty = measure({}, &up->m_texture, &over->m_texture, 20);
    std::printf("empty scene: engine %.3f ms/frame, plain %.3f ms/frame, %lld allocations a frame\n", empty.engine,
                empty.plain, empty.stillFrameAllocations);
    std::printf("%8s %14s %14s %8s %22s %20s\n", "buttons", "engine ms/fr", "plain ms/fr", "ratio",
                "engine us/button (>0)", "allocs/still frame");
    for (int n : sizes) {
        const int frames = n <= 100 ? 20 : n <= 1000 ? 8 : 3;
        const Figures f = measure(placements(n), &up->m_texture, &over->m_texture, frames);
        std::printf("%8d %14.3f %14.3f %8.2f %22.3f %20lld\n", n, f.engine, f.plain, f.ratio,
                    (f.engine - empty.engine) * 1000.0 / n, f.stillFrameAllocations);
        std::fflush(stdout);
    }

    Services::setPointerOverride(std::nullopt);
    Services::Entities()->entityLayers.clear();
    Services::Entities()->touch();
    up.reset();
    over.reset();
    DestroyRenderWindow();
    std::filesystem::current_path(dir.parent_path());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
