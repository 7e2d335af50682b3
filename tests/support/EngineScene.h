// A started engine with a scene to put entities in: the player's start-up in a game folder of
// its own, solid-colour images, entity type words, a clock stepped by hand and the window's
// frame read back. Header-only, for the entity, tween and drawing tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/Mouse.hpp>

#include "Engine.h"
#include "EngineClock.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NSprite.h"

namespace orv::test {

// The type words of the scene's command alias document: each type is written as its own name
// ("cg", "bg", "camera", "all", ...).
inline const std::string kSceneAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/><t name=\"button\" custom=\"button\"/>"
    "<t name=\"sysButton\" custom=\"sysButton\"/><t name=\"camera\" custom=\"camera\"/>"
    "<t name=\"backlog\" custom=\"backlog\"/><t name=\"bgm\" custom=\"bgm\"/><t name=\"sfx\" custom=\"sfx\"/>"
    "<t name=\"voice\" custom=\"voice\"/></Types></Keywords></ScriptStrings>\n";

// Installs a clock that moves only when told (from an arbitrary fixed start) for the scope.
class ManualClock {
public:
    ManualClock() {
        now() = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        setEngineClock(&ManualClock::read);
    }
    ~ManualClock() { setEngineClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance(std::chrono::milliseconds ms) { now() += ms; }
    static EngineTime& now() {
        static EngineTime t;
        return t;
    }

private:
    static EngineTime read() { return now(); }
};

// A PNG of one colour below the game folder (e.g. "Images/red.png").
inline void writeSolidImage(const GameFolder& game, const std::string& relative, unsigned width, unsigned height,
                            sf::Color colour) {
    game.write(relative, "");
    sf::Image image;
    image.create(width, height, colour);
    image.saveToFile((game.path() / relative).string());
}

// What the render window's back buffer holds.
inline sf::Image readBackWindow() {
    sf::RenderWindow& w = *Services::pRenderWindow;
    sf::Texture t;
    t.create(w.getSize().x, w.getSize().y);
    t.update(w);
    return t.copyToImage();
}

// One engine step that always draws (render mode 2: the frame is not shown, so it stays in the
// back buffer) and the frame it drew.
inline sf::Image drawFrameToImage() {
    NovelState& state = *Services::SysVars();
    const RenderMode was = state.m_renderMode;
    state.m_renderMode = 2;
    UpdateRenderWindow();
    state.m_renderMode = was;
    return readBackWindow();
}

// Where a test that needs the pointer over its window puts it (in the window's pixels). The test
// programs run side by side on one display with one pointer, and every engine window of the tests
// has the same size and opens at the same place on the screen: tests that each put the pointer at
// their own spot would move it away from under each other, so all of them use this one.
inline const sf::Vector2i kPointerSpot{100, 100};

// Engine steps with the real clock (the frame loop paces its drawing, auto reading and timers by
// it) until done() holds; false when limit passed first.
template <class Done>
bool stepUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        sf::sleep(sf::milliseconds(2));
        UpdateRenderWindow();
    }
    return true;
}

// Puts the pointer at kPointerSpot of the render window; false when it does not get there.
inline bool placePointer() {
    sf::RenderWindow& w = *Services::pRenderWindow;
    for (int i = 0; i < 20 && sf::Mouse::getPosition(w) != kPointerSpot; ++i) {
        sf::Mouse::setPosition(kPointerSpot, w);
        sf::sleep(sf::milliseconds(2));
    }
    return sf::Mouse::getPosition(w) == kPointerSpot;
}

struct EngineScene {
    GameFolder game;
    OrvaneWindow handle = 0;

    explicit EngineScene(const std::string& script = "// start\n") {
        game.writeSettings("CommandFile=\"aliases.xml\"");
        game.write("Config/aliases.xml", kSceneAliases);
        game.write("Scripts/start.txt", script);
        handle = CreateRenderWindow_Simple(nullptr, 0);
    }
    ~EngineScene() {
        if (handle) DestroyRenderWindow();
    }
    EngineScene(const EngineScene&) = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    NovelState& state() { return *Services::SysVars(); }
    EntityRegistry& registry() { return *Services::Entities(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    std::string log() { return debugLog(game); }

    // An image of one colour below the game folder (e.g. "Images/red.png").
    void writeImage(const std::string& relative, unsigned width, unsigned height, sf::Color colour) {
        writeSolidImage(game, relative, width, height, colour);
    }

    // A registered sprite; image (below Images/) is set on its state when given.
    std::shared_ptr<NSprite> addSprite(const std::wstring& name, int layer, const std::wstring& image = L"",
                                       NType type = ntype::CG) {
        auto s = std::make_shared<NSprite>(type, name, layer);
        if (!image.empty()) s->newestState()->setImage(image);
        registry().InsNovelEntity(s, layer, name);
        return s;
    }

    // What the window's back buffer holds (after a step in render mode 2, which draws without
    // showing the frame).
    sf::Image readBack() { return readBackWindow(); }
    // One engine step that always draws and leaves the frame in the back buffer.
    sf::Image drawFrame() { return drawFrameToImage(); }
};

}  // namespace orv::test
