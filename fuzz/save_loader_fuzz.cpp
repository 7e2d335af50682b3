// libFuzzer target: arbitrary bytes as a slot document (SaveData/saveslot2.xml) in a game folder
// with scripts, images and a font, loaded by the player's engine under a private X server
// (fuzz/run.sh starts one).
//
// A document the loader refuses leaves the scene and the state exactly as they were; a document
// it loads, saved and loaded again, gives the same scene and state. Between inputs the scene
// goes back to the one of slot 1.
#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <SFML/Graphics/Image.hpp>

#include "DriverPin.h"
#include "Engine.h"
#include "EntityRegistry.h"
#include "FuzzSupport.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "SaveGame.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NBacklog.h"
#include "entities/NCamera.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"
#include "entities/NSprite.h"
#include "entities/NTextbox.h"
#include "entities/NTrackbar.h"

using namespace orv;

namespace {

bool g_ready = false;

void line(const std::wstring& text) {
    TokenList tokens = NHelper::tokenize(text);
    Services::getMainParser()->ParseTokens(text, tokens, false);
}

long r(float v) { return std::lround(v * 10); }

// What a load changes: entities and their looks, the camera, variables, triggers, parsers.
// The engine's own entities (names beginning with '~', never in a slot: the backlog's scroll
// bar) come after the others, by name: where one stands in its layer depends on which line made
// it first, which a damaged slot can change.
std::string digest() {
    std::ostringstream out, own;
    std::map<std::string, std::string> ownByName;
    NovelState& s = *Services::SysVars();
    for (const auto& [layer, list] : s.m_registry.entityLayers) {
        for (const auto& e : list) {
            if (e->isRemoved()) continue;
            const bool engines = !e->getName().empty() && e->getName()[0] == L'~';
            std::ostringstream mine;
            std::ostringstream& row = engines ? mine : own;
            row << layer << ' ' << NHelper::ws2s(e->getName()) << ' ' << int(e->getNType()) << ' ' << e->isInCamera();
            if (sf::Transformable* t = getEntityTransformable(e.get())) {
                // The scene its running finite tweens build, as a save writes it.
                const save::EndValues end = save::finiteTweenEnds(*e);
                const sf::Vector2f pos = end.position ? end.pos : t->getPosition();
                const sf::Vector2f scale = end.scale ? end.scl : t->getScale();
                sf::Color c = e->getColor();
                std::uint8_t* channels[4] = {&c.r, &c.g, &c.b, &c.a};
                for (int i = 0; i < 4; ++i)
                    if (end.colour && end.rgba[i] >= 0) *channels[i] = static_cast<std::uint8_t>(std::lround(std::min(end.rgba[i], 255.f)));
                row << ' ' << r(pos.x) << ',' << r(pos.y) << ' ' << r(end.rotation ? end.rot : t->getRotation()) << ' '
                    << r(scale.x) << ',' << r(scale.y) << ' ' << c.toInteger();
            }
            if (auto* sp = dynamic_cast<NSprite*>(e.get()))
                if (sSprite* st = sp->getCurActiveEntity())
                    row << ' ' << NHelper::ws2s(st->getImageFileName()) << st->invertedVer << st->invertedHor
                        << NHelper::ws2s(st->getParentName());
            if (auto* ta = dynamic_cast<NTextbox*>(e.get()))
                if (sTextbox* st = ta->getCurrentText())
                    row << ' ' << NHelper::ws2s(st->getString()) << ' ' << st->letterCount() << ' ' << st->getCharacterSize()
                        << ' ' << st->rubyEntries().size();
            if (auto* snd = dynamic_cast<NSound*>(e.get())) row << ' ' << NHelper::ws2s(snd->getPlayFileName());
            if (auto* bar = dynamic_cast<NTrackbar*>(e.get()))
                row << " track " << bar->getBallRange().first << ',' << bar->getBallRange().second << ' '
                    << NHelper::ws2s(bar->getVarName());
            row << '\n';
            if (engines) ownByName[NHelper::ws2s(e->getName())] += mine.str();
        }
    }
    out << own.str();
    for (const auto& [name, text] : ownByName) out << text;
    if (s.m_registry.backlog)
        for (const std::wstring& image : s.m_registry.backlog->replayImages()) out << "replay " << NHelper::ws2s(image) << '\n';
    if (auto cam = s.m_registry.camera) {
        sf::Transformable* t = cam->getTransformable();
        out << "camera " << r(t->getPosition().x) << ',' << r(t->getPosition().y) << '\n';
    }
    std::map<std::wstring, std::wstring> vars(s.m_variables.get().begin(), s.m_variables.get().end());
    for (const auto& [k, v] : vars) out << NHelper::ws2s(k) << '=' << NHelper::ws2s(v).substr(0, 64) << '\n';
    for (const auto& [k, t] : s.m_keyTriggers) out << "key " << k << '\n';
    out << "clear " << s.m_clearColour.get().toInteger() << '\n';
    for (const auto& p : Services::NParser()->m_parserDeque)
        out << "parser " << NHelper::ws2s(p->getScriptName()) << ' ' << p->m_readLineNo << '\n';
    return out.str();
}

// A load as the load command runs it: checked, then run as the next step starts, with waits
// passed over while the saved pushed scripts read to their end. (A direct loadSaveData leaves a
// pushed script in a timed wait; its timer is not in a slot, so a second save and load of that
// state reads on past the wait.)
bool load(const char* slot) {
    if (!Services::requestLoad(slot)) return false;
    Services::runRequestedLoad();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder({{"Config/settings.xml", fuzz::settingsDocument()}});
    namespace fsys = std::filesystem;
    fsys::create_directories("Scripts");
    std::ofstream("Scripts/start.txt") << "cg hero red.png 10 10 3\nwait\n// more\nwait\n";
    std::ofstream("Scripts/sub.txt") << "bookmark a\nwait 10\nvar sub = 1\n";
    fsys::create_directories("Images");
    fsys::create_directories("Fonts");
    sf::Image image;
    image.create(8, 8, sf::Color::Red);
    image.saveToFile("Images/red.png");
    image.saveToFile("Images/wide.png");
    std::error_code ec;
    fsys::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Fonts/sans.ttf", ec);
    // The engine's crash handler would take the signals before libFuzzer, which then keeps no
    // input: the handlers in place before the engine starts are put back.
    constexpr int kFatal[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
    struct sigaction before[std::size(kFatal)];
    for (size_t i = 0; i < std::size(kFatal); ++i) sigaction(kFatal[i], nullptr, &before[i]);
    orv::test::pinSoftwareGLDriver();
    const bool started = CreateRenderWindow_Simple(nullptr, 0);
    for (size_t i = 0; i < std::size(kFatal); ++i) sigaction(kFatal[i], &before[i], nullptr);
    if (!started) {
        std::fprintf(stderr, "save_loader_fuzz: the engine did not start (no X display?)\n");
        return 0;
    }
    for (const wchar_t* l : {L"cg star wide.png 40 40 4", L"parentChild hero star", L"textbox msg 10 300 20 400 100 sans.ttf 16",
                             L"useTextbox msg", L"loop 2 move star 80 40 500", L"var gold = 3", L"keyTrigger a var gold = 4",
                             L"rgb hero 100 100 100 0", L"move camera 5 5 0"})
        line(l);
    Services::saveSaveData("SaveData/saveslot1");
    g_ready = fsys::exists("SaveData/saveslot1.xml") && load("SaveData/saveslot1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) return 0;
    {
        std::ofstream out("SaveData/saveslot2.xml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string before = digest();
    if (!load("SaveData/saveslot2")) {
        fuzz::check(digest() == before, "a refused slot changed the scene or the state");
    } else {
        const std::string loaded = digest();
        fuzz::check(Services::saveSaveData("SaveData/saveslot3"), "a loaded slot could not be saved again");
        fuzz::check(load("SaveData/saveslot3"), "a slot the engine wrote was refused");
        const std::string again = digest();
        if (again != loaded) std::fprintf(stderr, "loaded:\n%s\nsaved and loaded again:\n%s\n", loaded.c_str(), again.c_str());
        fuzz::check(again == loaded, "a loaded slot, saved and loaded again, changed");
        fuzz::check(load("SaveData/saveslot1"), "slot 1 no longer loads");
    }
    return 0;
}
