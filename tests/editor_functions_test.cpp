// The editor functions of the C interface driven in-process: how many lines an edit leaves
// unread, what test play leaves of the edited scene, the report with careless pointers and long
// names, and the preview's refusals. (The editor host program drives the same functions through
// libEngine.so and the window system: tests/editor_sessions.)
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <SFML/Window/Event.hpp>

#include "EditorHost.h"
#include "Engine.h"
#include "EngineScene.h"
#include "NovelState.h"
#include "ParticlePreview.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NCamera.h"
#include "entities/NParticle.h"
#include "entities/NSprite.h"

using namespace orv;
using test::countOf;
using test::debugLog;

namespace {

// n lines "// line k", with replacements: line number -> text.
std::wstring lines(int n, const std::map<int, std::wstring>& changed = {}, bool finalLineFeed = true) {
    // With finalLineFeed false the last line gets no line feed, so lines(3, {}, false) holds three
    // lines but two feeds. The table below needs that unfinished last line.
    std::wstring text;
    for (int k = 1; k <= n; ++k) {
        auto it = changed.find(k);
        text += it != changed.end() ? it->second : L"// line " + std::to_wstring(k);
        if (k < n || finalLineFeed) text += L"\n";
    }
    return text;
}

// One row of the table below: the text already loaded, the text that replaces it, the line the
// parser stands at, and the number of leading lines that need not be read again.
struct SharedRow {
    const char* name;
    std::wstring oldText, newText;
    int parserLine;
    int shared;
};

// An editor host's window with the engine started in it, in editor usage.
struct Editor {
    // The order of these members matters: the folder and the host window are made before the
    // engine's window. The destructor body runs before either is destroyed, so the engine shuts
    // down while its parent window and its folder still exist.
    test::GameFolder game;
    test::HostWindow host{800, 600};
    OrvaneWindow child = 0;
    explicit Editor(const std::u16string& text = u"// a\n") {
        game.writeSettings();
        test::writeSolidImage(game, "Images/red.png", 40, 40, sf::Color::Red);
        // A result of 0 means that no window was made. Initialisation is then skipped, and the
        // tests stop at their ASSERT_NE on child.
        child = CreateRenderWindow(nullptr, host.id(), 640, 360, u"Ed", u"start.txt", text.c_str(), u"editor", 1);
        if (child) InitNovelSettings(nullptr, host.id(), u"Ed", u"start.txt", text.c_str(), u"editor", 1);
    }
    ~Editor() {
        // A test that closes the window itself must set child to 0, or the window is destroyed a
        // second time here.
        if (child) DestroyRenderWindow();
    }
    std::shared_ptr<NSprite> sprite(const std::wstring& name) {
        // Gives null both when no entity has the name and when the entity is not a sprite.
        return std::dynamic_pointer_cast<NSprite>(Services::Entities()->getEntityWithName(name));
    }
};

// Copies the positions out by key, so a later comparison is against the old values and not against
// the live history.
std::map<int, sf::Vector2f> statePositions(NSprite& s) {
    std::map<int, sf::Vector2f> out;
    for (const auto& [key, state] : s.states().entries()) out[key] = state.getPosition();
    return out;
}

}  // namespace

TEST(SharedLeadingLines, CountsTheLinesAnEditLeavesUnread) {
    const std::wstring forty = lines(40);
    const std::wstring changed13 = lines(40, {{13, L"cg b blue.png 0 0 1"}});
    const std::vector<SharedRow> rows = {
        {"twelve shared, parser at 30", forty, changed13, 30, 12},
        {"twelve shared, parser at 5", forty, changed13, 5, 5},
        {"first line changed", forty, lines(40, {{1, L"bg x"}}), 30, 0},
        {"equal texts with a final line feed", lines(3), lines(3), 30, 3},
        {"equal texts without one: the last line is not counted", lines(3, {}, false), lines(3, {}, false), 30, 2},
        {"only the old text ends with a line feed", lines(3), lines(3, {}, false), 30, 2},
        {"only the new text ends with a line feed", lines(3, {}, false), lines(3), 30, 2},
        {"lines appended after the parser", lines(10), lines(15), 10, 10},
        {"lines appended, parser at the end", lines(10), lines(15), 30, 10},
        {"old text empty", L"", lines(5), 30, 0},
        {"both empty", L"", L"", 30, 0},
        {"parser before line 1", forty, forty, 0, 0},
        {"parser at -1 (moved before line 1)", forty, forty, -1, 0},
        {"carriage returns count as text", L"a\r\nb\r\nc\r\n", L"a\nb\nc\n", 30, 0},
        {"carriage returns on both sides", L"a\r\nb\r\n", L"a\r\nb\r\n", 30, 2},
    };
    for (const SharedRow& r : rows)
        EXPECT_EQ(DLL::sharedLeadingLines(r.oldText, r.newText, r.parserLine), r.shared) << r.name;
}

TEST(SetNovelScriptText, LoneSurrogatesAndCarelessNamesDoNoHarm) {
    Editor e;
    ASSERT_NE(e.child, 0u);
    // 0xD800 opens a surrogate pair that is never completed, and 0xDC00 further down closes one
    // that was never opened. Neither is a character by itself, and the name is expected to come
    // out with U+FFFD in its place.
    const char16_t loneName[] = {u's', 0xD800, u'.', u't', u'x', u't', 0};
    const char16_t loneText[] = {u'c', u'g', u' ', u'a', u' ', u'r', u'e', u'd', u'.', u'p', u'n', u'g', u' ',
                                 u'0', u' ', u'0', u' ', u'1', u'\n', 0xDC00, u'\n', 0};
    setNovelScriptText(loneName, loneText, -1, false);
    EXPECT_EQ(Services::getMainParser()->m_scriptName, L"s\uFFFD.txt");
    EXPECT_NE(e.sprite(L"a"), nullptr);
    setNovelScriptText(u"", u"", -1, true);  // an empty name and text: the script is empty
    EXPECT_EQ(Services::Entities()->getEntityWithName(L"a"), nullptr);
    UpdateRenderWindow();
    const std::string log = debugLog(e.game);
    // The log is UTF-8, so the replacement character U+FFFD appears in it as the three bytes EF BF
    // BD.
    EXPECT_NE(log.find("filename:s\xEF\xBF\xBD.txt is not the main script (start.txt): the script is reset"),
              std::string::npos);
    EXPECT_TRUE(isEngineFunctional());
}

TEST(SetNovelScriptText, IsRefusedDuringTestPlay) {
    Editor e(u"cg a red.png 0 0 1\n// b\n");
    ASSERT_NE(e.child, 0u);
    setNovelScriptText(u"start.txt", u"cg a red.png 0 0 1\n// b\n", 2, false);
    setGameMode(1);
    setNovelScriptText(u"start.txt", u"// all new\n", -1, true);
    setGameMode(0);
    EXPECT_EQ(Services::getMainParser()->m_infile.text(), L"cg a red.png 0 0 1\n// b\n");
    EXPECT_NE(e.sprite(L"a"), nullptr);
    EXPECT_NE(debugLog(e.game).find("WARNING. [Engine:setNovelScriptText] refused during test play (filename: "
                                    "start.txt, lineno: -1): leave test play first"),
              std::string::npos);
}

// Play-mode states, tweens and removals happen to the play's own copies: the edited entity keeps
// every entry it had, and the editor shows it as before.
TEST(TestPlay, TheEditedEntitiesKeepTheirHistories) {
    const std::u16string script =
        u"cg hero red.png 0 0 1\n// the editor stands here\nmove hero 100 100 0\nrgb hero 0 0 255 0\nfadeout hero 0\n";
    Editor e(script);
    ASSERT_NE(e.child, 0u);
    setNovelScriptText(u"start.txt", script.c_str(), 2, false);
    auto hero = e.sprite(L"hero");
    ASSERT_NE(hero, nullptr);
    // These three are copies, not references. A reference would follow a change made by the play,
    // and the comparison at the end would then prove nothing.
    const auto positions = statePositions(*hero);
    const auto removed = hero->removedHistory().entries();
    const auto layers = hero->layerHistory().entries();
    auto camera = Services::Entities()->camera;
    const size_t cameraStates = camera->states().size();

    setGameMode(1);
    auto played = e.sprite(L"hero");
    ASSERT_NE(played, nullptr);
    EXPECT_NE(played, hero);  // the play has its own
    EXPECT_NE(Services::Entities()->camera, camera);
    EXPECT_EQ(statePositions(*played), positions);
    Services::getCurParser()->ReadScript(-1);
    for (int i = 0; i < 5; ++i) UpdateRenderWindow();
    EXPECT_EQ(played->getCurActiveEntity()->getColor().b, 255);
    EXPECT_TRUE(played->isRemovedOrRemoving());
    // No update follows before the play ends, so this function is still queued at the switch. The
    // update after setGameMode(0) would run it, and fail the test, if the queue were carried over.
    Services::pushDeferredFunction([] { ADD_FAILURE() << "work queued in the play ran in the editor"; });

    setGameMode(0);
    UpdateRenderWindow();
    EXPECT_EQ(e.sprite(L"hero"), hero);
    EXPECT_EQ(Services::Entities()->camera, camera);
    EXPECT_EQ(statePositions(*hero), positions);
    EXPECT_EQ(hero->removedHistory().entries(), removed);
    EXPECT_EQ(hero->layerHistory().entries(), layers);
    EXPECT_FALSE(hero->hasTweens());
    EXPECT_FALSE(hero->isRemoved());
    EXPECT_EQ(hero->getCurActiveEntity()->getColor(), sf::Color(255, 255, 255, 255));
    EXPECT_EQ(camera->states().size(), cameraStates);
    // The main parser stands again at the line where the push left it, not at the end that the
    // play reached.
    EXPECT_EQ(Services::getMainParser()->m_readLineNo, 2);
    UpdateRenderWindow();
}

TEST(GetDLLInformation, SkipsNullPointersAndCutsLongNames) {
    Editor e;
    ASSERT_NE(e.child, 0u);
    setNovelScriptText(u"start.txt", u"// a\n", 1, true);
    // A name of 300 characters below Images/ (folders keep each part within the file system's limit).
    const std::string folder(100, 'd');
    // The name has 100 + 1 + 100 + 1 + 90 + 4 = 296 characters, more than the 259 and a terminator
    // that the report is expected to write.
    const std::string name = folder + "/" + folder + "/" + std::string(90, 'f') + ".png";
    ASSERT_GT(name.size(), 260u);
    test::writeSolidImage(e.game, "Images/" + name, 30, 20, sf::Color::Green);
    AddCG(NHelper::ws2u16(NHelper::s2ws(name)).c_str());
    ASSERT_NE(Services::SysVars()->m_editorImage, nullptr);
    sf::Event click{};
    click.type = sf::Event::MouseButtonPressed;
    click.mouseButton.button = sf::Mouse::Left;
    Services::ManipulateEntity(click);
    // The size is taken after the image was added and clicked, so the check below sees just what
    // the report itself puts into the pool.
    const size_t pooled = Services::pTexturePool->size();

    getDLLInformation(nullptr, nullptr, nullptr, true);  // nothing to write to: the report waits
    int block[5] = {0, 0, 0, 0, 0};
    // The call before this one had no block to fill and must not use the report up. This one
    // receives it, although the other two pointers are null.
    getDLLInformation(nullptr, nullptr, block, true);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 30);
    EXPECT_EQ(block[2], 20);
    EXPECT_EQ(block[3], 100);
    EXPECT_EQ(block[4], 2);
    EXPECT_LE(Services::pTexturePool->size(), pooled);  // loaded for its size only

    AddCG(NHelper::ws2u16(NHelper::s2ws(name)).c_str());
    Services::ManipulateEntity(click);
    char16_t buffer[300];
    // The filler shows how far the call writes: 259 characters and the terminator take indices 0
    // to 259, so index 260 must still hold the mark.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    int parserState = -7;
    getDLLInformation(&parserState, buffer, block, true);
    EXPECT_EQ(parserState, PARSE_FIN);
    EXPECT_EQ(std::u16string(buffer), NHelper::ws2u16(NHelper::s2ws(name.substr(0, 259))));
    EXPECT_EQ(buffer[260], u'#');
    getDLLInformation(&parserState, buffer, block, false);
    EXPECT_EQ(block[0], 2);  // without the entity block the block is left alone
    // The report was handed over by the earlier call with a block, so asking again gives kind 0.
    getDLLInformation(&parserState, buffer, block, true);
    EXPECT_EQ(block[0], 0);
}

TEST(GetDLLInformation, KeepsItsRecordWithoutAWindowAndGivesZerosWithoutAState) {
    {
        const OrvaneDllInformation none = getDLLInformation(nullptr, nullptr, nullptr, true);
        EXPECT_EQ(none.mouseX, 0);
        EXPECT_EQ(none.updatesPerSecond, 0);
    }
    Editor e;
    ASSERT_NE(e.child, 0u);
    Services::SysVars()->m_updatesPerSecond = 61;
    EXPECT_EQ(getDLLInformation(nullptr, nullptr, nullptr, false).updatesPerSecond, 61);
    DestroyRenderWindow();
    // Tells the destructor of Editor that the window is already gone.
    e.child = 0;
    EXPECT_EQ(getDLLInformation(nullptr, nullptr, nullptr, false).updatesPerSecond, 0);
}

TEST(ParticlePreview, RefusesWindowsItCannotMake) {
    test::GameFolder game;
    test::HostWindow host(300, 200);
    struct Row {
        const char* name;
        OrvaneWindow parent;
        int width, height;
    };
    for (const Row& r : {Row{"no parent", 0, 100, 100}, Row{"a bogus parent", 0x3fffff0, 100, 100},
                         Row{"no width", host.id(), 0, 100}, Row{"a negative height", host.id(), 100, -5},
                         Row{"too wide", host.id(), 1 << 20, 100}}) {
        // Boxes add up over the rows, so they are cleared to let each row demand exactly one.
        test::clearShownBoxes();
        EXPECT_EQ(CreateRenderWindow_ParticleSys(nullptr, r.parent, r.width, r.height), 0u) << r.name;
        ASSERT_EQ(test::shownBoxes().size(), 1u) << r.name;
        EXPECT_EQ(test::shownBoxes()[0].request.text, "\nERROR creating render window!");
        EXPECT_EQ(test::shownBoxes()[0].request.title, "\nERROR");
        EXPECT_FALSE(DLL::particlePreviewOpen()) << r.name;
    }
    const std::string log = debugLog(game);
    // This is the "no width" row: 0x100 means a width of 0 by a height of 100, not a hexadecimal
    // number.
    EXPECT_NE(log.find("WARNING. [DLL::CreateRenderWindow_ParticleSys] 0x100 is not a window size"), std::string::npos)
        << log;
    EXPECT_EQ(countOf(log, "ERROR. [DLL::CreateRenderWindow_ParticleSys] no window could be made"), 5);
}

TEST(ParticlePreview, ASecondOpenReplacesTheFirstAndEachEmitterStartsAfresh) {
    test::GameFolder game;
    test::writeSolidImage(game, "Particles/p.png", 4, 4, sf::Color::White);
    test::HostWindow host(300, 200);
    const OrvaneWindow first = CreateRenderWindow_ParticleSys(nullptr, host.id(), 200, 100);
    ASSERT_NE(first, 0u);
    SetParticleInfo(u"p.png", 7, 3, 5000, 5000, 10.9f, -20.9f, 0, 0, 1, 2);
    UpdateRenderWindow_ParticleSys();
    const NParticle* p = DLL::previewParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->particles().size(), 7u);
    // The fractions are cut towards zero: 10.9 becomes 10 and -20.9 becomes -20, where rounding
    // down would give -21.
    for (const auto& particle : p->particles()) EXPECT_EQ(particle.getPosition(), sf::Vector2f(10, -20));
    EXPECT_EQ(p->extraInt(), 3);
    EXPECT_EQ(p->extraPair(), sf::Vector2i(1, 2));
    SetParticleInfo(u"p.png", 2, 0, 5000, 5000, 0, 0, 0, 0, 0, 0);
    // New settings start a new emitter, which stays empty until the next update. The 7 old
    // particles must not be added to the 2 new ones.
    EXPECT_TRUE(DLL::previewParticle()->particles().empty());
    UpdateRenderWindow_ParticleSys();
    EXPECT_EQ(DLL::previewParticle()->particles().size(), 2u);

    const OrvaneWindow second = CreateRenderWindow_ParticleSys(nullptr, host.id(), 100, 100);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(host.parentOf(first), 0u);  // the first preview's window is gone
    // The replacing window has no emitter until SetParticleInfo is called for it.
    EXPECT_EQ(DLL::previewParticle(), nullptr);
    DestroyRenderWindow_ParticleSys();
    EXPECT_EQ(host.parentOf(second), 0u);
    EXPECT_NE(debugLog(game).find("the preview already open is replaced"), std::string::npos);
}
