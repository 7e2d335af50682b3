// The C interface as hosts really drive it: calls before start-up and after shutdown, twice in a
// row, with odd arguments, and a second start-up in the same process (an editor closing one
// project and opening the next). The engine must refuse what it cannot do with a line saying so,
// never crash, and never leave a second engine state behind.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>

#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "Engine.h"
#include "MovieFixtures.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NShader.h"
#include "ResourcePool.h"
#include "SoundNovel.h"
#include "NParser.h"
#include "NovelState.h"
#include "ParticlePreview.h"
#include "Parser.h"
#include "Services.h"
#include "TestSupport.h"
#include "Variables.h"
#include "entities/NSprite.h"

using namespace orv;
using test::countOf;
using test::debugLog;

namespace {
struct HostCall {
    const char* name;
    std::function<void()> call;
    const char* line;  // what the host is told (empty: nothing to refuse)
};

// Every export a host may call at any time, with careless arguments.
std::vector<HostCall> carelessCalls() {
    static int parserState = 7;
    static int block[5];
    static char16_t name[8];
    static const char16_t lone[] = {0xD800, u'a', 0xDC00, 0xD83D, 0xDE00, 0};
    return {
        {"setGameMode", [] { setGameMode(1); }, "WARNING. [setGameMode] the engine is not running: ignored \n"},
        {"StopNovelParsing", [] { StopNovelParsing(); },
         "WARNING. [StopNovelParsing] the engine is not running: ignored \n"},
        {"reloadCommands", [] { reloadCommands(); }, "WARNING. [reloadCommands] the engine is not running: ignored \n"},
        {"setRenderWindowProportion", [] { setRenderWindowProportion(-1e30f); },
         "WARNING. [setRenderWindowProportion] the engine is not running: ignored \n"},
        {"setTweenAnimationDisplay", [] { setTweenAnimationDisplay(255); },
         "WARNING. [setTweenAnimationDisplay] the engine is not running: ignored \n"},
        {"setPlayMusicDuringEdit", [] { setPlayMusicDuringEdit(255); },
         "WARNING. [setPlayMusicDuringEdit] the engine is not running: ignored \n"},
        {"setBoundingBoxDisplay", [] { setBoundingBoxDisplay(255); },
         "WARNING. [setBoundingBoxDisplay] the engine is not running: ignored \n"},
        {"InitNovelSettings", [] { InitNovelSettings(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 200); },
         "WARNING. [DLL::InitNovelSettings] no render window: call CreateRenderWindow first \n"},
        {"DestroyRenderWindow_ParticleSys", [] { DestroyRenderWindow_ParticleSys(); },
         "WARNING. [DestroyRenderWindow_ParticleSys] no particle preview is open: nothing to close \n"},
        {"UpdateRenderWindow_ParticleSys", [] { UpdateRenderWindow_ParticleSys(); },
         "WARNING. [UpdateRenderWindow_ParticleSys] no particle preview is open: ignored \n"},
        {"SetParticleInfo", [] { SetParticleInfo(nullptr, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0); },
         "WARNING. [SetParticleInfo] no particle preview is open: ignored \n"},
        {"setNovelScriptText", [] { setNovelScriptText(nullptr, nullptr, -5, true); },
         "WARNING. [setNovelScriptText] the engine is not running: ignored \n"},
        {"AddCG", [] { AddCG(nullptr); }, "WARNING. [AddCG] the engine is not running: ignored \n"},
        {"UpdateRenderWindow", [] { UpdateRenderWindow(); }, ""},
        {"getDLLInformation", [] { getDLLInformation(&parserState, name, block, true); }, ""},
        {"getDLLInformation null", [] { getDLLInformation(nullptr, nullptr, nullptr, true); }, ""},
        {"OutputDebugStringN null", [] { OutputDebugStringN(nullptr); }, ""},
        {"OutputDebugStringN lone", [] { OutputDebugStringN(lone); }, ""},
        {"compressOVDAT null", [] { EXPECT_FALSE(compressOVDAT(nullptr)); }, ""},
        {"compressOVDAT lone", [] { EXPECT_FALSE(compressOVDAT(lone)); }, ""},
        {"no-ops", [] {
             setGameOver(true);
             setEngineFullscreen(true);
         }, ""},
    };
}

void expectNothingRunning() {
    EXPECT_FALSE(isEngineFunctional());
    EXPECT_FALSE(getGameOver());
    EXPECT_EQ(getGameMode(), 0);
    EXPECT_EQ(Services::getNovelStateCount(), 0);
    EXPECT_FALSE(Services::pNCommands) << "a command table outlives the engine";
    EXPECT_FALSE(Services::pNParser);
}

// The player's whole run: start-up from settings.xml, one step, shutdown.
void runPlayerOnce(test::GameFolder& game, const std::string& script) {
    game.writeSettings();
    game.write("Scripts/start.txt", script);
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    UpdateRenderWindow();
    DestroyRenderWindow();
}

std::string sinceMark(const std::string& text, size_t mark) { return mark < text.size() ? text.substr(mark) : ""; }

// An editor host: its own window, and the engine's child window in it.
struct Editor {
    test::GameFolder game;
    test::HostWindow host{800, 600};
    OrvaneWindow child = 0;
    Editor() { game.writeSettings(); }
    OrvaneWindow open(const char16_t* title = u"Ed") {
        child = CreateRenderWindow(nullptr, host.id(), 640, 360, title, u"start.txt", u"// a\n", u"editor", 1);
        if (child) InitNovelSettings(nullptr, host.id(), title, u"start.txt", u"// a\n", u"editor", 1);
        return child;
    }
};
}  // namespace

TEST(HostInterface, BeforeStartUpEveryCallIsRefusedWithALine) {
    test::GameFolder game;
    const std::string before = test::debuggerOutput();
    for (const HostCall& c : carelessCalls()) {
        const size_t mark = test::debuggerOutput().size();
        c.call();
        if (*c.line) {
            EXPECT_NE(sinceMark(test::debuggerOutput(), mark).find(c.line), std::string::npos) << c.name;
        }
    }
    DestroyRenderWindow();
    DestroyRenderWindow();
    EXPECT_EQ(countOf(sinceMark(test::debuggerOutput(), before.size()), "[CloseEngine] CALLED DESPITE RENDERWINDOW"), 2);
    expectNothingRunning();
    // Nothing asked for a settings document (no box), and the refusals went to the debugger only:
    // before start-up the place of debug.txt is not known yet.
    EXPECT_TRUE(test::shownBoxes().empty());
    EXPECT_EQ(debugLog(game).find("the engine is not running"), std::string::npos);
}

TEST(HostInterface, AfterShutdownCallsAreRefusedAndNothingRestarts) {
    test::GameFolder game;
    ASSERT_NO_FATAL_FAILURE(runPlayerOnce(game, "// s\n"));
    const size_t mark = test::debuggerOutput().size();
    DestroyRenderWindow();
    EXPECT_NE(sinceMark(test::debuggerOutput(), mark).find("[CloseEngine] CALLED AGAIN: the engine is already closed \n"),
              std::string::npos);
    for (const HostCall& c : carelessCalls()) {
        const size_t at = test::debuggerOutput().size();
        c.call();
        if (*c.line) {
            EXPECT_NE(sinceMark(test::debuggerOutput(), at).find(c.line), std::string::npos) << c.name;
        }
    }
    // The window object is kept after shutdown (InitNovelSettings above built no state on it).
    EXPECT_TRUE(Services::pRenderWindow);
    DestroyRenderWindow();
    expectNothingRunning();
    EXPECT_TRUE(NHelper::debugLogClosed());
    EXPECT_FALSE(NHelper::concurrentStreamLoader::instance().running());
    EXPECT_EQ(countOf(game.read("debug.txt"), "\nCloseEngine \n"), 1);
}

// A second start-up while the engine runs would stack a second engine state on the first: the
// editor would then take the extra state for test play. It is refused and the first goes on.
struct SecondStart {
    const char* name;
    OrvaneWindow (*start)(Editor&);
    void (*again)(Editor&);
    const char* line;
};

// ctest lists each case by its name.
void PrintTo(const SecondStart& s, std::ostream* out) { *out << s.name; }

class HostInterfaceSecondStart : public ::testing::TestWithParam<SecondStart> {};

TEST_P(HostInterfaceSecondStart, IsRefusedAndTheRunningEngineGoesOn) {
    const SecondStart& r = GetParam();
    Editor e;
    e.game.write("Scripts/start.txt", "// s\n");
    const OrvaneWindow handle = r.start(e);
    ASSERT_NE(handle, 0u);
    r.again(e);
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_EQ(Services::renderWindowHandle(), handle);
    EXPECT_NE(debugLog(e.game).find(r.line), std::string::npos) << debugLog(e.game);
    UpdateRenderWindow();
    EXPECT_TRUE(isEngineFunctional());
    DestroyRenderWindow();
}

INSTANTIATE_TEST_SUITE_P(
    HostInterface, HostInterfaceSecondStart,
    ::testing::Values(
        SecondStart{"PlayerTwice", [](Editor&) { return CreateRenderWindow_Simple(nullptr, 0); },
                    [](Editor&) { EXPECT_EQ(CreateRenderWindow_Simple(nullptr, 0), 0u); },
                    "WARNING. [DLL::CreateRenderWindow] the engine is already running: call DestroyRenderWindow "
                    "before starting it again \n"},
        SecondStart{"PlayerThenInit", [](Editor&) { return CreateRenderWindow_Simple(nullptr, 0); },
                    [](Editor& e) { InitNovelSettings(nullptr, e.host.id(), u"T", u"start.txt", u"", u"application", 1); },
                    "WARNING. [DLL::InitNovelSettings] the engine is already running"},
        SecondStart{"InitTwice", [](Editor& e) { return e.open(); },
                    [](Editor& e) { InitNovelSettings(nullptr, e.host.id(), u"Ed", u"start.txt", u"// b\n", u"editor", 1); },
                    "WARNING. [DLL::InitNovelSettings] the engine is already running"},
        SecondStart{"EditorWindowTwice", [](Editor& e) { return e.open(); },
                    [](Editor& e) {
                        EXPECT_EQ(CreateRenderWindow(nullptr, e.host.id(), 320, 200, u"Ed", u"start.txt", u"", u"editor", 1),
                                  0u);
                    },
                    "WARNING. [DLL::CreateRenderWindow] the engine is already running"}),
    [](const ::testing::TestParamInfo<SecondStart>& info) { return std::string(info.param.name); });

TEST(HostInterface, TestPlayAfterARefusedSecondInitEntersAndLeavesOnce) {
    Editor e;
    ASSERT_NE(e.open(), 0u);
    InitNovelSettings(nullptr, e.host.id(), u"Ed", u"start.txt", u"// a\n", u"editor", 1);
    setGameMode(1);
    EXPECT_EQ(Services::getNovelStateCount(), 2);
    EXPECT_EQ(getGameMode(), 1);
    setGameMode(0);
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_EQ(getGameMode(), 0);
    EXPECT_EQ(debugLog(e.game).find("GoToScript] FAILED"), std::string::npos);
    DestroyRenderWindow();
}

// An editor host closes its project and opens the next one in the same process.
TEST(HostInterface, EditorReopensAProjectInTheSameProcess) {
    Editor e;
    const char16_t title[] = {u'A', 0xD83D, 0xDE00, 0xDC00, u'B', 0};  // non-BMP letter, lone low surrogate
    const OrvaneWindow first = e.open(title);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Services::SysVars()->m_title, L"A\U0001F600\uFFFDB -Orvane ");
    EXPECT_EQ(Services::pRenderWindow->getSize(), sf::Vector2u(640, 360));
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    EXPECT_EQ(e.host.parentOf(first), e.host.id());  // the window object stays until unload

    const OrvaneWindow second = e.open();
    ASSERT_NE(second, 0u);
    // The first child window is gone from the host's window: only the new one is left in it.
    EXPECT_EQ(e.host.parentOf(first), 0u);
    EXPECT_EQ(e.host.parentOf(second), e.host.id());
    ASSERT_TRUE(isEngineFunctional());
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_FALSE(Services::SysVars()->m_application);
    EXPECT_EQ(Services::SysVars()->m_hwndRender, second);
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    setGameMode(1);
    EXPECT_EQ(Services::getNovelStateCount(), 2);
    setGameMode(0);
    DestroyRenderWindow();
    expectNothingRunning();
}

TEST(HostInterface, PlayerStartsAgainAfterShutdown) {
    test::GameFolder game;
    ASSERT_NO_FATAL_FAILURE(runPlayerOnce(game, "// one\n// two\n"));
    const OrvaneWindow again = CreateRenderWindow_Simple(nullptr, 0);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(Services::pRenderWindow->isOpen());
    ASSERT_TRUE(isEngineFunctional());
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_GE(Services::getMainParser()->m_readLineNo, 2);  // the script was read again
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    expectNothingRunning();
    // The second run wrote debug.txt anew (as a second process would) and closed it again; the
    // stream preloader ran again for the second run and ended with it.
    const std::string log = game.read("debug.txt");
    EXPECT_EQ(countOf(log, "LOG START TIME"), 1) << log;
    EXPECT_EQ(countOf(log, "[DLL::CreateRenderWindow] COMPLETE"), 1) << log;
    EXPECT_EQ(countOf(log, "\nCloseEngine \n"), 1) << log;
    EXPECT_NE(log.find("// two"), std::string::npos) << log;
    EXPECT_TRUE(NHelper::debugLogClosed());
    EXPECT_FALSE(NHelper::concurrentStreamLoader::instance().running());
}

// An editor (or any host) that opens a second game in the same process: nothing the first start
// decided for its game may carry over. The first game is packed in archives and started from
// inside its Dlls/; the second has loose files only, apart from its images, and only a
// settings.xml in its root.
TEST(HostInterface, ASecondStartInAnotherGameFolderStartsAfresh) {
    namespace fs = std::filesystem;
    const char* shader = "void main() { gl_FragColor = vec4(1.0); }\n";
    test::GameFolder first;
    first.writeSettings("disableDebugLog=\"true\"");
    test::make7zArchive("Data/data006.ovdat", "Deflate", test::ENGINE_PASSWORD,
                        {{"Scripts/start.txt", "var game = 1\ncg pic pic.png 0 0 1\n"}});
    test::make7zArchive("Data/data003.ovdat", "Deflate", test::ENGINE_PASSWORD,
                        {{"Images/pic.png", test::pngBytes(sf::Color::Red)}});
    test::make7zArchive("Data/data008.ovdat", "Deflate", test::ENGINE_PASSWORD, {{"Shaders/fx", shader}});
    fs::create_directories(first.path() / "Dlls");
    fs::current_path(first.path() / "Dlls");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    EXPECT_EQ(gameFolder, L"../");
    EXPECT_EQ(getVariableValue(L"game"), L"1");
    ASSERT_NE(NShader::getShader(L"fx"), nullptr);  // from the archive: shaders latch to archives
    auto& preloader = NHelper::concurrentStreamLoader::instance();
    preloader.preload(L"../Images/pic.png");
    for (int i = 0; i < 500 && !preloader.find(L"../Images/pic.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(preloader.find(L"../Images/pic.png"), nullptr);
    DestroyRenderWindow();
    EXPECT_FALSE(preloader.running());

    test::GameFolder second;  // the current folder now
    second.writeSettings("", "", /*inRoot=*/true);
    second.write("Scripts/start.txt", "var game = 2\ncg pic pic.png 0 0 1\n");
    second.write("Shaders/fx2", shader);
    test::make7zArchive("Data/data003.ovdat", "Deflate", test::ENGINE_PASSWORD,
                        {{"Images/pic.png", test::pngBytes(sf::Color::Blue)}});
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u) << "the first game's settings path was kept";
    EXPECT_EQ(gameFolder, L"");
    EXPECT_TRUE(preloader.running());
    EXPECT_EQ(getVariableValue(L"game"), L"2") << "scripts were still looked for in archives only";
    auto pic = std::dynamic_pointer_cast<NSprite>(Services::Entities()->getEntityWithName(L"pic"));
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->newestState()->getTexturePtr(), nullptr);
    EXPECT_EQ(pic->newestState()->getTexturePtr()->m_texture.copyToImage().getPixel(0, 0), sf::Color::Blue)
        << "the first game's preloaded picture was served";
    EXPECT_EQ(Services::m_shaders.count(L"fx"), 0u);
    EXPECT_NE(NShader::getShader(L"fx2"), nullptr) << "shaders were still looked for in archives only";
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    expectNothingRunning();
    EXPECT_NE(second.read("settings.xml").find("disableDebugLog=\"\""), std::string::npos);
    EXPECT_FALSE(preloader.running());
    // The first game switched its log off; the second has its own, from its start to its end.
    const std::string firstLog = first.read("debug.txt");
    EXPECT_EQ(firstLog.find("var game"), std::string::npos) << firstLog;
    const std::string secondLog = second.read("debug.txt");
    EXPECT_NE(secondLog.find("SetupBugTrapExceptionHandler COMPLETE"), std::string::npos) << secondLog;
    EXPECT_NE(secondLog.find("var game = 2"), std::string::npos) << secondLog;
    EXPECT_NE(secondLog.find("\nCloseEngine \n"), std::string::npos) << secondLog;
}

// The loaders of sounds, music and movies latch to archives when their first file came from
// one, and then no longer look at loose files. That is the first game's decision: a second game
// with loose media only plays them and decides its own.
TEST(HostInterface, ASecondGameDecidesItsOwnMediaLoadMethods) {
    namespace fs = std::filesystem;
    std::string tone, movie;
    {
        test::GameFolder scratch;
        test::writeTone(scratch, "t.wav", 5);
        tone = scratch.read("t.wav");
        ASSERT_TRUE(test::writeColourMovie(scratch.path() / "c.avi", false));
        movie = scratch.read("c.avi");
    }
    const std::string script = "soundEffect s a.wav\nbgm m.wav\nmovie v c.avi 0 0 1 0 0\n";
    test::GameFolder first;
    first.writeSettings();
    first.write("Scripts/start.txt", script);
    test::make7zArchive("Data/data004.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Movies/c.avi", movie}});
    test::make7zArchive("Data/data007.ovdat", "Copy", test::ENGINE_PASSWORD, {{"SFX/a.wav", tone}});
    test::make7zArchive("Data/data001.ovdat", "Copy", test::ENGINE_PASSWORD, {{"BGM/m.wav", tone}});
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    const std::string firstLog = first.read("debug.txt");
    for (const char* loader : {"[loadSoundFromFile]", "[NMusic::loadBgmStreamFromFile]", "[NMovie::loadMovieFromFile]"})
        ASSERT_EQ(countOf(firstLog, std::string(loader) + " LOAD METHOD SET: LOAD_FROM_STREAM"), 1) << firstLog;

    test::GameFolder second;
    second.writeSettings();
    second.write("Scripts/start.txt", script);
    second.write("SFX/a.wav", tone);
    second.write("BGM/m.wav", tone);
    second.write("Movies/c.avi", movie);
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    for (const wchar_t* name : {L"s", L"v"})
        EXPECT_NE(Services::Entities()->getEntityWithName(name), nullptr) << NHelper::ws2s(name);
    DestroyRenderWindow();
    const std::string log = second.read("debug.txt");
    EXPECT_EQ(countOf(log, "FAILED"), 0) << log;
    for (const char* loader : {"[loadSoundFromFile]", "[NMusic::loadBgmStreamFromFile]", "[NMovie::loadMovieFromFile]"})
        EXPECT_EQ(countOf(log, std::string(loader) + " LOAD METHOD SET: LOAD_FROM_FILE"), 1) << log;
}

// A start that fails (here: no settings document) decides nothing for the next one either.
TEST(HostInterface, AFailedStartLeavesNothingDecided) {
    namespace fs = std::filesystem;
    test::GameFolder broken;
    broken.write("Scripts/start.txt", "var game = 1\n");
    fs::create_directories(broken.path() / "Dlls");
    fs::current_path(broken.path() / "Dlls");
    EXPECT_EQ(CreateRenderWindow_Simple(nullptr, 0), 0u);
    test::GameFolder good;
    good.writeSettings("", "", /*inRoot=*/true);
    good.write("Scripts/start.txt", "var game = 2\n");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    EXPECT_EQ(gameFolder, L"");
    EXPECT_EQ(getVariableValue(L"game"), L"2");
    DestroyRenderWindow();
    // Each game's debug.txt tells of its own start: the failure stays with the broken game.
    const std::string brokenLog = broken.read("debug.txt");
    const std::string goodLog = good.read("debug.txt");
    EXPECT_NE(brokenLog.find("settings.xml"), std::string::npos) << brokenLog;
    EXPECT_EQ(brokenLog.find("var game"), std::string::npos) << brokenLog;
    EXPECT_NE(goodLog.find("var game = 2"), std::string::npos) << goodLog;
    EXPECT_NE(goodLog.find("\nCloseEngine \n"), std::string::npos) << goodLog;
}

TEST(HostInterface, EngineResolutionRefusesSizesNoWindowCanShow) {
    Editor e;
    ASSERT_NE(e.open(), 0u);
    const sf::Vector2f start = Services::pRenderWindow->getView().getSize();
    for (auto [w, h] : std::initializer_list<std::pair<int, int>>{{0, 0}, {-1, 480}, {640, -480}, {1 << 30, 480}, {640, 16385}}) {
        setEngineResolution(w, h);
        EXPECT_EQ(Services::pRenderWindow->getView().getSize(), start) << w << "x" << h;
        EXPECT_NE(debugLog(e.game).find("WARNING. [Services::SetEngineResolution] " + std::to_string(w) + "x" +
                                        std::to_string(h) + " is not a resolution"),
                  std::string::npos);
    }
    setEngineResolution(1280, 720);
    EXPECT_EQ(Services::pRenderWindow->getView().getSize(), sf::Vector2f(1280, 720));
    DestroyRenderWindow();
}

TEST(HostInterface, TheEditorWindowKeepsEditorUsageWhateverInitIsTold) {
    Editor e;
    ASSERT_NE(CreateRenderWindow(nullptr, e.host.id(), 640, 360, u"Ed", u"start.txt", u"", u"editor", 1), 0u);
    InitNovelSettings(nullptr, e.host.id(), u"Ed", u"start.txt", u"", u"application", 1);
    ASSERT_TRUE(isEngineFunctional());
    EXPECT_FALSE(Services::SysVars()->m_application);
    EXPECT_FALSE(Services::SysVars()->m_gameMode);
    EXPECT_NE(debugLog(e.game).find("WARNING. [DLL::InitNovelSettings] usage 'application' differs from the usage of "
                                    "the render window (editor): the window's usage holds \n"),
              std::string::npos);
    DestroyRenderWindow();
}

TEST(HostInterface, AUsageWordThatIsNeitherIsEditorUsage) {
    test::GameFolder game;
    EXPECT_EQ(CreateRenderWindow(nullptr, 0, 640, 360, u"Ed", u"start.txt", u"", u"Application", 1), 0u);
    EXPECT_EQ(test::shownBoxes().size(), 1u);  // the editor's child window needs a host window
    EXPECT_NE(debugLog(game).find("usage 'Application' is neither \"application\" nor \"editor\": editor usage"),
              std::string::npos);
}

TEST(HostInterface, APreviewBesideTheEditorLeavesItsEngineAsItWas) {
    Editor e;
    const OrvaneWindow child = e.open();
    ASSERT_NE(child, 0u);
    DestroyRenderWindow_ParticleSys();  // none open: said, and nothing else
    test::HostWindow previewHost(300, 200);
    const OrvaneWindow preview = CreateRenderWindow_ParticleSys(nullptr, previewHost.id(), 200, 200);
    ASSERT_NE(preview, 0u);
    EXPECT_EQ(previewHost.parentOf(preview), previewHost.id());
    for (int i = 0; i < 3; ++i) {
        UpdateRenderWindow_ParticleSys();
        UpdateRenderWindow();
    }
    DestroyRenderWindow_ParticleSys();
    EXPECT_EQ(previewHost.parentOf(preview), 0u);  // its window is gone
    EXPECT_FALSE(DLL::particlePreviewOpen());
    ASSERT_TRUE(isEngineFunctional());
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_EQ(Services::renderWindowHandle(), child);
    EXPECT_FALSE(Services::SysVars()->m_gameMode);
    UpdateRenderWindow();
    OutputDebugStringN(u"after the preview\n");
    const std::string log = debugLog(e.game);
    EXPECT_EQ(log.find("CloseEngine"), std::string::npos);
    EXPECT_NE(log.find("no particle preview is open: nothing to close"), std::string::npos);
    EXPECT_NE(log.find("after the preview"), std::string::npos);
    DestroyRenderWindow();
}

// An editor host may draw its preview and ask for its report every frame: a call that cannot be
// served says so, but not once per frame, and the report itself logs nothing.
TEST(HostInterface, CallsMadeEveryFrameDoNotFloodTheLog) {
    Editor e;
    ASSERT_NE(e.open(), 0u);
    int parserState = 0, block[5] = {7, 0, 0, 0, 0};
    char16_t name[8] = {};
    const size_t before = debugLog(e.game).size();
    for (int i = 0; i < 150; ++i) {
        getDLLInformation(&parserState, name, block, true);
        EXPECT_EQ(block[0], 0);
        UpdateRenderWindow_ParticleSys();
        UpdateRenderWindow();
    }
    DestroyRenderWindow();
    const std::string log = debugLog(e.game).substr(before);
    EXPECT_EQ(countOf(log, "WARNING. [UpdateRenderWindow_ParticleSys] no particle preview is open: ignored"), 3) << log;
    EXPECT_NE(log.find("no particle preview is open: ignored (called 100 times) \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("getDLLInformation"), std::string::npos) << log;
}

// A host that destroys its window before DestroyRenderWindow: the engine's child goes with it and
// each step's X requests fail. The failures are logged, but not once per step for ever.
TEST(HostInterface, HostWindowGoneFirstDoesNotFloodTheLog) {
    test::GameFolder game;
    game.writeSettings();
    auto host = std::make_unique<test::HostWindow>(800, 600);
    ASSERT_NE(CreateRenderWindow(nullptr, host->id(), 640, 360, u"Ed", u"start.txt", u"", u"editor", 1), 0u);
    InitNovelSettings(nullptr, host->id(), u"Ed", u"start.txt", u"", u"editor", 1);
    UpdateRenderWindow();
    host.reset();
    for (int i = 0; i < 150; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    const std::string log = game.read("debug.txt");
    EXPECT_GT(countOf(log, "X error: BadWindow"), 0);
    EXPECT_LT(countOf(log, "X error:"), 20) << log;
    EXPECT_NE(log.find("(the X error above has now happened 100 times) \n"), std::string::npos) << log;
}
