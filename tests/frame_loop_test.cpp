// The engine step: deferred work, pacing, entity bookkeeping, novel-state copies, closing the
// window, and the C interface's small functions.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "Engine.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {
// A started engine in a game folder of its own (player usage unless editor is asked).
struct Engine {
    // Members are destroyed after the destructor's body has run, so the folder object outlives the
    // window that was started in it.
    test::GameFolder game;
    // The settings and the script must be on disk before the window is created, because creation
    // already reads them. A failed start leaves handle at 0, which the tests assert against before
    // they touch any service.
    explicit Engine(const std::string& script = "// start\n", const std::string& settings = "") {
        game.writeSettings(settings);
        game.write("Scripts/start.txt", script);
        handle = CreateRenderWindow_Simple(nullptr, 0);
    }
    // A start that failed has nothing to close, hence the test on handle.
    ~Engine() {
        if (handle) DestroyRenderWindow();
    }
    // Asks Services at each call, because pushing or reverting a novel state changes which one is
    // current. Don't keep the reference across either.
    NovelState& state() { return *Services::SysVars(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    OrvaneWindow handle = 0;
};

// An absent variable and one holding an empty text both come back empty. The lookup uses find, so
// asking for a name never creates it.
std::wstring variableOf(const std::wstring& name) {
    const VariableMap& vars = Services::SysVars()->m_variables.get();
    auto it = vars.find(name);
    return it == vars.end() ? std::wstring() : it->second;
}

// Hands the layer and name to the sprite and to the registry alike. The sprite is returned even if
// the registry refuses a duplicate name, so use a fresh name or leave it empty.
std::shared_ptr<NSprite> addSprite(const std::wstring& name, int layer) {
    auto s = std::make_shared<NSprite>(ntype::CG, name, layer);
    Services::Entities()->InsNovelEntity(s, layer, name);
    return s;
}
}  // namespace

TEST(DeferredFunctions, GameModeRunsEverythingAtTheNextStep) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    std::vector<int> ran;
    Services::pushDeferredFunction([&] { ran.push_back(1); });
    Services::pushDeferredFunction([&] { ran.push_back(2); });
    // The result tells whether anything ran: true for the two entries, then false for the queue
    // they left empty.
    EXPECT_TRUE(Services::runDeferredFunctions());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(Services::runDeferredFunctions());
}

TEST(DeferredFunctions, ALoopWithoutAWaitStillHearsKeysAndClicks) {
    // The loop ends only when the key trigger sets stop. Each read pass ends at the limit of
    // moves back with the parser still reading on; the step after it runs what waits (the key's
    // trigger), and the continueRead of every turn has queued one read, not thousands.
    Engine e("keyTrigger h var stop = 1\nbookmark top\ncontinueRead\nif stop == 1 jump out\njump top\n"
             "bookmark out\nvar done = 1\n");
    ASSERT_NE(e.handle, 0u);
    // Start-up has already read the script up to the limit, so the parser is in the middle of the
    // loop here and not at its end.
    ASSERT_EQ(e.main().getParserState(), PARSE_CONT);
    EXPECT_LE(Services::m_deferredFunctions.size(), 1u);
    e.state().m_debugOutput = false;  // each pass logs tens of thousands of lines
    // The braces zero the event, which leaves the modifier keys unpressed.
    sf::Event key{};
    key.type = sf::Event::KeyPressed;
    key.key.code = sf::Keyboard::H;
    UpdateKeyboard(key);  // (the window may not have the focus while other tests run)
    // Ends as soon as the script reaches its last line. The cap of 200 steps turns a key that is
    // never heard into a failed check instead of a hang.
    for (int step = 0; step < 200 && variableOf(L"done").empty(); ++step) {
        UpdateRenderWindow();
        EXPECT_LE(Services::m_deferredFunctions.size(), 3u);
        std::this_thread::sleep_for(1ms);
    }
    // The trigger sets stop and the script sets done after jumping out, so the two checks tell a
    // trigger that never ran from a loop that never noticed it.
    EXPECT_EQ(variableOf(L"stop"), L"1");
    EXPECT_EQ(variableOf(L"done"), L"1");
}

TEST(DeferredFunctions, EditModeWaitsForTheLine) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    // Outside game mode an entry is held until the main parser has read as far as the line it was
    // queued at.
    e.state().m_gameMode = false;
    std::vector<int> ran;
    e.main().m_readLineNo = 40;
    Services::pushDeferredFunction([&] { ran.push_back(40); });
    e.main().m_readLineNo = 10;
    Services::pushDeferredFunction([&] { ran.push_back(10); });
    e.main().m_readLineNo = 30;
    EXPECT_FALSE(Services::runDeferredFunctions());  // the line-40 entry blocks the one behind it
    EXPECT_TRUE(ran.empty());
    e.main().m_readLineNo = 40;
    EXPECT_TRUE(Services::runDeferredFunctions());
    // The order is that of the queue, not of the lines: 40 was pushed first and runs first.
    EXPECT_EQ(ran, (std::vector<int>{40, 10}));
}

TEST(DeferredFunctions, AFunctionThatQueuesItselfRunsOncePerStep) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    int runs = 0;
    // It has to be a named std::function, because the lambda pushes itself again by that name.
    std::function<void()> again = [&] {
        ++runs;
        Services::pushDeferredFunction(again);
    };
    Services::pushDeferredFunction(again);
    // An entry pushed during a run is left for the next call. If the same call took it up, this
    // one would never return.
    Services::runDeferredFunctions();
    EXPECT_EQ(runs, 1);
    Services::runDeferredFunctions();
    EXPECT_EQ(runs, 2);
    // The last run queued the function once more, and it refers to locals that are gone before the
    // engine is closed. Clearing the queue keeps it from being called after that.
    Services::m_deferredFunctions.clear();
}

TEST(FrameLoop, DrawsAtMostSeventyTwoTimesASecond) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    // A span of 2.2 seconds contains at least one whole second wherever the counting starts, so
    // the per-second figures have been filled in.
    const auto end = std::chrono::steady_clock::now() + 2200ms;
    while (std::chrono::steady_clock::now() < end) UpdateRenderWindow();  // a busy host, no sleep
    const int draws = e.state().m_drawsPerSecond;
    const int updates = e.state().m_updatesPerSecond;
    EXPECT_GE(draws, 1);
    // With 14 ms between draws, one second has room for draws at 0, 14, 28 and so on up to 994 ms,
    // which makes 72.
    EXPECT_LE(draws, 72);
    // Steps that come too early to draw still update, so a host that never sleeps must show more
    // updates than draws.
    EXPECT_GT(updates, draws);
}

TEST(FrameLoop, ClosingTheWindowWithoutAMessageBoxScriptEndsTheGame) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    // This tiny second window is only there to send the close request to the engine's window.
    test::HostWindow x(1, 1);
    x.sendCloseRequest(e.handle);
    // The request travels through the window system and arrives some steps later, so the test
    // keeps stepping, for at least 400 ms before it gives up.
    for (int i = 0; i < 200 && !getGameOver(); ++i) {
        UpdateRenderWindow();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(getGameOver());
    const std::string log = test::debugLog(e.game);
    EXPECT_NE(log.find("\nSF::EVENT::CLOSED \n"), std::string::npos);
    EXPECT_NE(log.find("[CmdHandlers::ExecuteMessageBox] MSGBOX DOES NOT EXIST. CONTINUE. \n"), std::string::npos);
    EXPECT_NE(log.find("\nGAME END\n"), std::string::npos);
}

TEST(FrameLoop, MessageBoxAnsweredNoClosesTheBox) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    // Sets up by hand what an open box leaves behind once it is answered: the box in use, and a
    // variable of the same name holding the answer, 0 for no.
    e.state().m_msgboxInUse = Msg_endGame;
    VariableMap vars;
    vars[Msg_endGame] = L"0";
    e.state().m_variables.set(vars, false);
    Services::runMsgboxResult();
    EXPECT_FALSE(getGameOver());
    EXPECT_TRUE(e.state().m_msgboxInUse.empty());
    // The answer is overwritten with -1 once it has been handled, so the old 0 does not stay
    // behind as a reply.
    EXPECT_EQ(e.state().m_variables.get().at(Msg_endGame), L"-1");
}

TEST(EntityBookkeeping, BuryingKeepsTheDrawOrder) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    auto a = addSprite(L"A", 3), b = addSprite(L"B", 3), c = addSprite(L"C", 3);
    // This only marks the sprite. It stays in its layer until BuryEntities takes it out.
    a->setRemoved(true);
    BuryEntities();
    const EntityList& layer = Services::Entities()->entityLayers.at(3);
    ASSERT_EQ(layer.size(), 2u);
    EXPECT_EQ(layer.front(), b);
    EXPECT_EQ(layer.back(), c);
    const std::string log = test::debugLog(e.game);
    // The blank line directly after A shows that nothing else was buried in the same pass.
    EXPECT_NE(log.find("\nBuryEntities\nremoved:'A' (ntype:2) \n\n"), std::string::npos) << log;
}

TEST(EntityBookkeeping, EditorLineRemovalAndSanity) {
    test::HostWindow host(800, 600);
    test::GameFolder game;
    game.writeSettings();
    ASSERT_NE(CreateRenderWindow(nullptr, host.id(), 640, 480, u"Ed", u"start.txt", u"a\nb\nc\nd\n", u"editor", 1), 0u);
    // The editor start takes two calls, the window first and then the novel settings with the same
    // script text.
    InitNovelSettings(nullptr, host.id(), u"Ed", u"start.txt", u"a\nb\nc\nd\n", u"editor", 1);
    Parser& main = Services::NParser()->getMainParserRef();
    // In editor usage the registry files an entity under the main parser's read line, so the line
    // is set before each insertion.
    main.m_readLineNo = 1;
    auto first = addSprite(L"", 0);
    main.m_readLineNo = 3;
    auto second = addSprite(L"", 0);  // unnamed, like the first
    auto third = addSprite(L"named", 1);
    EXPECT_EQ(Services::Entities()->entityLines.size(), 2u);
    EXPECT_TRUE(Services::CheckEntitiesAreSane());

    Services::RemoveEntitiesFromLine(2);
    EntityRegistry& reg = *Services::Entities();
    ASSERT_EQ(reg.entityLayers.at(0).size(), 1u);
    EXPECT_EQ(reg.entityLayers.at(0).front(), first);  // removed by identity, not by name
    // The emptied layer keeps its list, so at still finds it.
    EXPECT_TRUE(reg.entityLayers.at(1).empty());
    EXPECT_EQ(reg.entityLines.size(), 1u);
    EXPECT_EQ(main.m_readLineNo, 2);
    const std::string log = test::debugLog(game);
    EXPECT_NE(log.find("(Services::RemoveEntitiesFromLine) complete. line:2 \n"), std::string::npos);
    EXPECT_EQ(log.find("mismatch of internal records"), std::string::npos);

    // Render mode 2 leaves everything alone.
    Services::SysVars()->m_renderMode = 2;
    Services::RemoveEntitiesFromLine(1);
    EXPECT_EQ(reg.entityLayers.at(0).size(), 1u);
    DestroyRenderWindow();
}

TEST(NovelStates, TestPlayCopySharesEntities) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    auto s = addSprite(L"shared", 2);
    // The copy gets its own registry and settings, but both registries point to the same entity
    // objects, so a change to a shared sprite shows in both states.
    Services::PushNovelState();
    ASSERT_EQ(Services::getNovelStateCount(), 2);
    auto inCopy = Services::Entities()->getEntityWithName(L"shared");
    EXPECT_EQ(inCopy, s);  // the same object
    addSprite(L"onlyInCopy", 2);
    // Changed in the copy only, so the 0 read after the revert proves that the earlier state is
    // back.
    Services::SysVars()->m_textReadMethod = 2;
    Services::RevertNovelState();
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_EQ(Services::Entities()->getEntityWithName(L"onlyInCopy"), nullptr);
    EXPECT_EQ(Services::SysVars()->m_textReadMethod, 0);
}

TEST(NovelStates, ParserStackDump) {
    Engine e("line one\nline two\n");
    ASSERT_NE(e.handle, 0u);
    Services::NParser()->pushParser(std::make_shared<Parser>(L"sub.txt", L"x\n", scripttype::PUSHED));
    // The pushed parser is now the current one, while getMainParser still gives the one below it.
    Services::getCurParser()->m_readLineNo = 7;
    Services::getCurParser()->parseTokens = {L"bg", L"park"};
    const std::wstring dump = Services::dumpParserStack();
    // Searching backwards from position 0 makes this a prefix test. The text stops before the main
    // script's line number, which the test leaves open.
    EXPECT_EQ(dump.rfind(L"[Stack]\nScript2: sub.txt line: 7\ncmd: bg park\n\nScript1: start.txt line: ", 0), 0u)
        << NHelper::ws2s(dump);
    EXPECT_NE(Services::getCurParser(), Services::getMainParser());
}

TEST(Registry, WalkOrderLookupsAndDuplicates) {
    Engine e;
    ASSERT_NE(e.handle, 0u);
    EntityRegistry& reg = *Services::Entities();
    auto in5 = std::make_shared<NSprite>(ntype::BG, L"bg5", 5);
    auto in2 = std::make_shared<NSprite>(ntype::BG, L"bg2", 2);
    // Inserted in the reverse of layer order, so finding bg2 first cannot come from insertion
    // order.
    reg.InsNovelEntity(in5, 5, L"bg5");
    reg.InsNovelEntity(in2, 2, L"bg2");
    EXPECT_EQ(reg.getEntityWithNType(ntype::BG), in2);  // layer 2 walks first

    // Names are unique across layers and kinds: this one differs in both and is still refused,
    // which leaves the size at 2.
    auto dup = std::make_shared<NSprite>(ntype::CG, L"bg5", 1);
    reg.InsNovelEntity(dup, 1, L"bg5");
    EXPECT_EQ(reg.size(), 2u);
    EXPECT_NE(test::debugLog(e.game).find("(InsNovelEntity) name:bg5 already exists at line:"), std::string::npos);

    // Empty names are exempt from the duplicate check, so both sprites go in and the size rises
    // from 2 to 4.
    reg.InsNovelEntity(std::make_shared<NSprite>(ntype::CG, L"", 0), 0, L"");
    reg.InsNovelEntity(std::make_shared<NSprite>(ntype::CG, L"", 0), 0, L"");
    EXPECT_EQ(reg.size(), 4u);
    EXPECT_TRUE(reg.entityLines.empty());  // application usage keeps no line index

    reg.InsNovelEntity(std::make_shared<NSprite>(ntype::CG, L"cg.a", 3), 3, L"cg.a");
    reg.InsNovelEntity(std::make_shared<NSprite>(ntype::CG, L"cgb", 3), 3, L"cgb");
    EXPECT_EQ(reg.getEntitiesWithRegexName(L"^cg.*").size(), 2u);
    // The dot stands for exactly one character, so cgb is too short to match.
    EXPECT_EQ(reg.getEntitiesWithRegexName(L"cg.a").size(), 1u);
    // The unclosed parenthesis makes the pattern invalid, which is logged and gives an empty
    // result instead of an exception.
    EXPECT_TRUE(reg.getEntitiesWithRegexName(L"^(cg").empty());
    EXPECT_NE(test::debugLog(e.game).find("invalid name pattern:'^(cg'"), std::string::npos);
    auto cams = reg.getEntitiesWithNType(ntype::CAMERA);
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0], reg.camera);
    // Two backgrounds, two unnamed sprites and the two cg names make 6. The camera is found by its
    // own kind but is not counted here.
    EXPECT_EQ(reg.getEntitiesWithNType(ntype::ALL).size(), 6u);

    // A name pattern that backtracks without end on a name is refused once and selects nothing,
    // also later; ordinary patterns keep working.
    const std::wstring longName = std::wstring(40, L'a') + L"!";
    reg.InsNovelEntity(std::make_shared<NSprite>(ntype::CG, longName, 3), 3, longName);
    EXPECT_TRUE(reg.getEntitiesWithRegexName(L"^(a+)+$").empty());
    EXPECT_TRUE(reg.getEntitiesWithRegexName(L"^(a+)+$").empty());
    EXPECT_EQ(test::countOf(test::debugLog(e.game), "name pattern '^(a+)+$' needs more work than a pattern may take"),
              1);
    EXPECT_EQ(reg.getEntitiesWithRegexName(L"^a+!").size(), 1u);
    EXPECT_EQ(reg.getEntitiesWithRegexName(L"^cg.*").size(), 2u);
}

TEST(Exports, DataToolsWriteWithinTheirCapacity) {
    char16_t version[8];
    // The filler shows how far a call wrote: 5.0.0 and its terminator take indexes 0 to 5, so
    // index 6 must still hold the mark.
    std::fill(std::begin(version), std::end(version), u'#');
    EXPECT_EQ(fillDLLVersion(version), 5);
    EXPECT_EQ(std::u16string(version), u"5.0.0");
    EXPECT_EQ(version[6], u'#');
    EXPECT_EQ(std::u16string(getDLLVersion()), u"5.0.0");

    char16_t key[30];
    std::fill(std::begin(key), std::end(key), u'#');
    const int n = fillKey(key);
    // At most 25 characters and a terminator fill indexes 0 to 25, which makes 26 the first one
    // that must stay untouched.
    EXPECT_LE(n, 25);
    EXPECT_EQ(key[n], u'\0');
    EXPECT_EQ(key[26], u'#');
    // Only the first n characters are compared, so the filled key may be a shortened form of the
    // full one.
    EXPECT_EQ(std::u16string(getKey()).substr(0, static_cast<size_t>(n)), std::u16string(key));

    // No engine is started in this test, so the getters have to answer without a window.
    EXPECT_FALSE(getEngineFullscreen());
    EXPECT_EQ(getEngineWidth(), 0);
    EXPECT_EQ(getEngineHeight(), 0);
    EXPECT_EQ(getEngineColour(), 0);
    EXPECT_FALSE(getGameOver());
    EXPECT_EQ(getGameMode(), 0);
    EXPECT_FALSE(isEngineFunctional());
    UpdateRenderWindow();   // nothing to do before start-up
    DestroyRenderWindow();  // nor here
}

TEST(Exports, OnlyTheCInterfaceIsExported) {
    // Reads the dynamic symbol table of the built library, so the library must exist before this
    // test runs.
    const std::string lib = std::string(ORVANE_BUILD_DIR) + "/Dlls/libEngine.so";
    FILE* p = popen(("nm -D --defined-only " + lib).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char type = 0;
        char name[400] = {0};
        unsigned long long addr = 0;
        // A line counts only if address, type and name are all read. The width of 399 leaves room
        // for the terminator in name. The accepted letters are code, weak symbols and global data.
        if (sscanf(line, "%llx %c %399s", &addr, &type, name) == 3 && (type == 'T' || type == 'W' || type == 'V' || type == 'D' || type == 'B'))
            names.insert(name);
    }
    pclose(p);
    const std::set<std::string> expected = {
        "SetupBugTrapExceptionHandler", "CreateRenderWindow_Simple", "CreateRenderWindow", "InitNovelSettings",
        "UpdateRenderWindow", "getGameOver", "DestroyRenderWindow", "setNovelScriptText", "setGameMode",
        "getGameMode", "StopNovelParsing", "reloadCommands", "AddCG", "getDLLInformation", "setEngineResolution",
        "setRenderWindowProportion", "setTweenAnimationDisplay", "setPlayMusicDuringEdit", "setBoundingBoxDisplay",
        "isEngineFunctional", "OutputDebugStringN", "CreateRenderWindow_ParticleSys", "UpdateRenderWindow_ParticleSys",
        "DestroyRenderWindow_ParticleSys", "SetParticleInfo", "getDLLVersion", "fillDLLVersion", "getKey", "fillKey",
        "compressOVDAT", "setGameOver", "setEngineFullscreen", "getEngineFullscreen", "getEngineWidth",
        "getEngineHeight", "getEngineColour",
        // the player's wait between steps (EnginePlayer.h)
        "WaitForNextStep"};
    // Comparing whole sets fails in both directions, for a function that is no longer exported and
    // for an extra symbol that slips out. A new export must therefore be added to the list.
    EXPECT_EQ(names, expected);
}
