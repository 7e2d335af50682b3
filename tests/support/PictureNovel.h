// A novel for the picture, tween and colour command tests: a game folder with settings, an alias
// document with the type words and the no-camera option word, solid-colour images, and the
// engine started on a start script (as the player does, or in the editor), with a clock that
// moves only when a test steps it. Script lines run through the real line dispatch.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <SFML/Graphics/Image.hpp>

#include "CmdHandlers.h"
#include "Engine.h"
#include "EngineScene.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NSprite.h"

namespace orv::test {

inline const std::string kPictureAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/><t name=\"camera\" custom=\"camera\"/>"
    "<t name=\"backlog\" custom=\"backlog\"/><t name=\"bgm\" custom=\"bgm\"/></Types>"
    "<CmdOptions><o name=\"noCamera\" custom=\"noCamera\"/></CmdOptions></Keywords></ScriptStrings>\n";

// An entity of a kind whose class comes with other commands (a text area, a sound), with just a
// name and a kind.
struct StandIn : NEntity {
    StandIn(NType type, std::wstring name) : NEntity(type, std::move(name), 0) {}
    void Draw(int) override {}
};

struct PictureNovel {
    ManualClock clock;  // before the engine starts: the start script's tweens already use it
    GameFolder game;
    std::unique_ptr<HostWindow> host;
    OrvaneWindow handle = 0;

    // A window of width x height; red, green, blue and white 8x8 images and a 64x32 "wide.png".
    // aliases: the command alias document; gameSettings: attributes of GameSettings.
    explicit PictureNovel(int width = 640, int height = 480, const std::string& aliases = kPictureAliases,
                          const std::string& gameSettings = "") {
        game.writeSettings("CommandFile=\"aliases.xml\" Width=\"" + std::to_string(width) + "\" Height=\"" +
                               std::to_string(height) + "\"",
                           gameSettings);
        game.write("Config/aliases.xml", aliases);
        image("red.png", 8, 8, sf::Color::Red);
        image("green.png", 8, 8, sf::Color::Green);
        image("blue.png", 8, 8, sf::Color::Blue);
        image("white.png", 8, 8, sf::Color::White);
        image("wide.png", 64, 32, sf::Color(200, 100, 50));
    }
    ~PictureNovel() {
        if (handle) DestroyRenderWindow();
    }
    PictureNovel(const PictureNovel&) = delete;
    PictureNovel& operator=(const PictureNovel&) = delete;

    void image(const std::string& name, unsigned w, unsigned h, sf::Color c) {
        writeSolidImage(game, "Images/" + name, w, h, c);
    }

    // The player's start-up on the script (which is read up to its first wait).
    bool play(const std::string& script) {
        game.write("Scripts/start.txt", script);
        handle = CreateRenderWindow_Simple(nullptr, 0);
        return handle != 0;
    }
    // The editor's start-up (edit mode) on the script, which is then read whole (as the editor
    // host has the engine read up to the line it shows).
    bool edit(const std::string& script) {
        game.write("Scripts/start.txt", script);
        host = std::make_unique<HostWindow>(800, 600);
        const std::u16string text = NHelper::ws2u16(NHelper::s2ws(script));
        handle = CreateRenderWindow(nullptr, host->id(), 640, 480, u"Ed", u"start.txt", text.c_str(), u"editor", 1);
        if (!handle) return false;
        InitNovelSettings(nullptr, host->id(), u"Ed", u"start.txt", text.c_str(), u"editor", 1);
        main().ReadScript(-1);
        return true;
    }

    NovelState& state() { return *Services::SysVars(); }
    EntityRegistry& registry() { return *Services::Entities(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    std::string log() { return debugLog(game); }

    // One more script line through the main parser's dispatch (as if it were read there).
    void line(const std::wstring& text) {
        TokenList tokens = NHelper::tokenize(text);
        main().ParseTokens(text, tokens, false);
    }

    // Moves the clock on and runs one engine step.
    void step(std::chrono::milliseconds ms) {
        clock.advance(ms);
        UpdateRenderWindow();
    }
    // Engine steps (the clock standing still) until the frame loop has drawn, buried removed
    // entities and let the script go on: it draws at most once every 14 ms of real time.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            UpdateRenderWindow();
        }
    }

    // One step that draws, and the frame it drew.
    sf::Image drawFrame() { return drawFrameToImage(); }

    std::shared_ptr<NSprite> sprite(const std::wstring& name) {
        return std::dynamic_pointer_cast<NSprite>(registry().getEntityWithName(name));
    }
    // The newest state of the sprite named name (null when there is no such sprite).
    sSprite* state(const std::wstring& name) {
        auto s = sprite(name);
        return s ? s->newestState() : nullptr;
    }
    // Where the top-left corner of the named sprite's newest state is drawn (without camera).
    sf::Vector2f topLeft(const std::wstring& name) {
        sSprite* s = state(name);
        return s ? s->getTransform().transformPoint(0, 0) : sf::Vector2f(-1e9f, -1e9f);
    }
    sf::Color colour(const std::wstring& name) {
        sSprite* s = state(name);
        return s ? s->getColor() : sf::Color::Transparent;
    }
    std::wstring imageOf(const std::wstring& name) {
        sSprite* s = state(name);
        return s ? s->getImageFileName() : L"(none)";
    }
    // Names registered in walk order, layer by layer ("layer:name ...").
    std::wstring walk() {
        std::wstring out;
        for (const auto& [layer, list] : registry().entityLayers)
            for (const auto& e : list) out += std::to_wstring(layer) + L":" + e->getName() + L" ";
        return out;
    }
};

}  // namespace orv::test
