// A frame that would look like the one on screen is not rendered again; any change, a window
// event or a kind that cannot describe its picture makes the next drawing step render.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "Entity.h"
#include "EngineScene.h"
#include "FrameSignature.h"
#include "NShader.h"

using namespace orv;
using namespace std::chrono_literals;

// The allocation count replaces the global allocator, which the address sanitizer must keep for
// itself (libraries pair its allocation functions with ours): counting is off in that build.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_COUNT_ALLOCATIONS 0
#else
#define ORV_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local bool t_countingOn = false;
thread_local long t_counted = 0;
}  // namespace

#if ORV_COUNT_ALLOCATIONS
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (t_countingOn) ++t_counted;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {
// Steps the engine for a while as the player does (a step, then a 1 ms sleep).
void play(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        UpdateRenderWindow();
        std::this_thread::sleep_for(1ms);
    }
}

// Steps the engine as the player does until n more steps have been drawing steps (the pacing
// lets a step draw at most every 14 ms; on a busy machine fewer steps fit in a given time).
void playDrawingSteps(long long n) {
    const long long target = Services::drawingSteps() + n;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (Services::drawingSteps() < target && std::chrono::steady_clock::now() < giveUp) {
        UpdateRenderWindow();
        std::this_thread::sleep_for(1ms);
    }
}

// An entity that draws in a way it cannot describe.
struct Undescribed : NEntity {
    Undescribed() : NEntity(ntype::CG, L"undescribed", 0) {}
    void Draw(int) override {}
};
}  // namespace

// Other test programs' windows may open over this one and uncover it again, which renders once
// each time: the still scenes below are held to a fraction of the drawing steps, not to none.
TEST(FrameRendering, AStillSceneIsNotRenderedAgainButChangesAre) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    scene.writeImage("Images/blue.png", 64, 64, sf::Color::Blue);
    auto sprite = scene.addSprite(L"s", 1, L"blue.png");
    play(100ms);  // the first frame with the sprite
    long long before = Services::renderedFrames();
    const long long steps = Services::drawingSteps();
    playDrawingSteps(20);
    EXPECT_LT(3 * (Services::renderedFrames() - before), Services::drawingSteps() - steps)
        << "a still scene was rendered again and again";

    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"move", [&] { sprite->newestState()->move(10.f, 0.f); }},
        {"colour", [&] { sprite->newestState()->setColor(sf::Color(255, 255, 255, 128)); }},
        {"new size", [] {
             sf::Event resized{};
             resized.type = sf::Event::Resized;
             resized.size = {640, 480};
             Services::handleWindowEvent(resized);
         }},
        {"removal", [&] { sprite->setRemoved(true); }},
    };
    for (const Change& c : changes) {
        play(100ms);
        before = Services::renderedFrames();
        c.apply();
        playDrawingSteps(1);  // the first step that draws shows the change
        EXPECT_EQ(Services::renderedFrames() - before, 1) << c.what;
    }
}

TEST(FrameRendering, TheScreenIsRenewedAtLeastOnceASecond) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    play(100ms);
    const long long settled = Services::renderedFrames();
    const long long steps = Services::drawingSteps();
    play(1300ms);
    EXPECT_GE(Services::renderedFrames(), settled + 1);
    EXPECT_LT(3 * (Services::renderedFrames() - settled), Services::drawingSteps() - steps);
}

TEST(FrameRendering, KindsThatCannotDescribeTheirPictureAreAlwaysRendered) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    scene.registry().InsNovelEntity(std::make_shared<Undescribed>(), 0, L"undescribed");
    play(50ms);
    const long long before = Services::renderedFrames();
    playDrawingSteps(10);
    EXPECT_EQ(Services::renderedFrames() - before, 10);  // every drawing step
}

TEST(FrameRendering, ShaderEffectsAndScreenshotsAlwaysRender) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    scene.writeImage("Images/blue.png", 64, 64, sf::Color::Blue);
    auto sprite = scene.addSprite(L"s", 1, L"blue.png");
    play(100ms);
    long long before = Services::renderedFrames();
    const char* poolLookup = "[ResourcePool::getExistingResource] filename:blue.png";
    ASSERT_NE(NShader::getShader(L"ov_fadein_alpha"), nullptr);  // as the shader commands load it
    const int lookupsBefore = test::countOf(scene.log(), poolLookup);
    sprite->setShaderEffect(ShaderEffect{L"ov_fadein_alpha", {L"blue.png"}}, 60000.f);  // running throughout
    playDrawingSteps(10);
    EXPECT_EQ(Services::renderedFrames() - before, 10);  // every drawing step
    // The effect's image is found in the pool once, not at every frame.
    EXPECT_EQ(test::countOf(scene.log(), poolLookup) - lookupsBefore, 1);
    sprite->clearShaderEffect();

    play(100ms);
    before = Services::renderedFrames();
    scene.drawFrame();  // render mode 2 always draws
    EXPECT_EQ(Services::renderedFrames(), before + 1);
}

// An idle engine step (no events, no script work, a still scene) takes nothing from the heap: at
// up to a thousand steps a second the host thread would otherwise churn the allocator for ever.
// Idle means a step that only updates: a drawing step makes the window's context current, which
// the graphics library does with an allocation, and how many steps draw depends on how fast
// they come. Windows of other test programs opening and closing over this one send it crossing
// and focus events (each logged); those are handled before each counted step, outside the count.
TEST(FrameRendering, IdleStepsDoNotAllocate) {
    if (!ORV_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted in the sanitizer build";
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    scene.writeImage("Images/blue.png", 64, 64, sf::Color::Blue);
    scene.addSprite(L"s", 1, L"blue.png");
    play(300ms);  // first frames, focus and window events settle
    const int steps = 400;
    int idleSteps = 0;
    long idleAllocations = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (idleSteps < steps && std::chrono::steady_clock::now() < giveUp) {
        Services::HandleEvents();
        const long long drawn = Services::drawingSteps();
        t_counted = 0;
        t_countingOn = true;
        UpdateRenderWindow();
        t_countingOn = false;
        if (Services::drawingSteps() == drawn) {
            ++idleSteps;
            idleAllocations += t_counted;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(idleSteps, steps);
    EXPECT_LT(idleAllocations * 40, idleSteps) << idleAllocations << " allocations in " << idleSteps << " idle steps";
}
