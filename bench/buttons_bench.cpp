// Button scene cost: per frame the pointer's hover test over every button, the update and the
// draw of N buttons (a tenth of them ignore transparent pixels), against a plain SFML loop that
// tests each sprite's bounds against the pointer and draws the same N sprites with the same
// textures in the same window, in the same run. Also counts the heap allocations of a frame in
// which no button changes its image (there should be none).
//
// Run under a display (xvfb-run -a ./bench/buttons_bench [N ...]). Prints ms per frame for both
// loops (medians over chunks in which the two take turns), their ratio, and the engine's cost per
// button above an empty scene's frame (flat when the cost grows linearly in N).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "BenchAllocations.h"
#include "BenchEngine.h"
#include "BenchGame.h"
#include "BenchScene.h"
#include "EntityRegistry.h"
#include "Pointer.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NButton.h"

using namespace orv;
using namespace orv::bench;

namespace {

constexpr unsigned kImageSize = 8;
constexpr int kChunks = 15;
const sf::Vector2i kPointer{320, 240};

void buildEngineScene(const std::vector<Placement>& where) {
    clearScene();
    EntityRegistry& reg = *Services::Entities();
    for (size_t i = 0; i < where.size(); ++i) {
        const std::wstring name = L"b" + std::to_wstring(i);
        auto b = std::make_shared<NButton>(ntype::BUTTON, name, 1, 0, false);
        b->loadImages(L"up.png", L"over.png", L"down.png");
        b->setIgnoreTrans(i % 10 == 0);
        b->currentState().setPosition({where[i].x, where[i].y});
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

double engineFrameMs(int frames) { return msPerFrame(frames, engineFrame); }

class PlainScene {
public:
    PlainScene(const std::vector<Placement>& where, const sf::Texture* up, const sf::Texture* over)
        : m_up(up), m_over(over) {
        for (const auto& p : where) {
            sf::Sprite s(*up);
            s.setPosition(p.x, p.y);
            m_sprites.push_back(s);
        }
    }
    double frameMs(int frames) { return msPerFrame(frames, [this] { frame(); }); }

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

struct ButtonFigures : Figures {
    long long stillFrameAllocations = 0;
};

ButtonFigures measure(const std::vector<Placement>& where, const sf::Texture* up, const sf::Texture* over,
                      int framesPerChunk) {
    buildEngineScene(where);
    PlainScene plain(where, up, over);
    engineFrameMs(5);  // warm-up: the touched buttons change their image once, the first uploads
    plain.frameMs(5);
    ButtonFigures f;
    const long long before = allocations();
    engineFrame();
    f.stillFrameAllocations = allocations() - before;
    static_cast<Figures&>(f) =
        takeTurns(kChunks, framesPerChunk, engineFrameMs, [&](int frames) { return plain.frameMs(frames); });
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
    const std::vector<int> sizes = sizesFromArguments(argc, argv, {100, 1000, 5000});

    TempGame game("Width=\"640\" Height=\"480\"", "sysWindowMode=\"1\"");
    game.write("Scripts/start.txt", "// bench\n");
    std::filesystem::create_directories(game.path / "Images");
    writeImage(game.path / "Images/up.png", sf::Color(200, 60, 60));
    writeImage(game.path / "Images/over.png", sf::Color(60, 200, 60));
    writeImage(game.path / "Images/down.png", sf::Color(60, 60, 200));
    if (!startDrawingEngine()) return 1;
    Services::setPointerOverride(kPointer);

    std::shared_ptr<Texture> up, over;
    Services::pTexturePool->getNewResource(up, L"Images/up.png", false);
    Services::pTexturePool->getNewResource(over, L"Images/over.png", false);

    const ButtonFigures empty = measure({}, &up->m_texture, &over->m_texture, 20);
    std::printf("empty scene: engine %.3f ms/frame, plain %.3f ms/frame, %lld allocations a frame\n", empty.engine,
                empty.plain, empty.stillFrameAllocations);
    std::printf("%8s %14s %14s %8s %22s %20s\n", "buttons", "engine ms/fr", "plain ms/fr", "ratio",
                "engine us/button (>0)", "allocs/still frame");
    for (int n : sizes) {
        const int frames = n <= 100 ? 20 : n <= 1000 ? 8 : 3;
        const ButtonFigures f = measure(placements(n, 1, 630, 470), &up->m_texture, &over->m_texture, frames);
        std::printf("%8d %14.3f %14.3f %8.2f %22.3f %20lld\n", n, f.engine, f.plain, f.ratio,
                    (f.engine - empty.engine) * 1000.0 / n, f.stillFrameAllocations);
        std::fflush(stdout);
    }

    Services::setPointerOverride(std::nullopt);
    clearScene();
    up.reset();
    over.reset();
    DestroyRenderWindow();
    return 0;
}
