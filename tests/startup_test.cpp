// Engine start-up through the exported interface, as the player does it: one fixture per case,
// asserting on the handle, debug.txt, the boxes shown and the settings file afterwards.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Engine.h"
#include "NHelper.h"
#include "NovelState.h"
#include "Services.h"
#include "EngineScene.h"
#include "TestSupport.h"
#include "entities/NSprite.h"

#include <fcntl.h>
#include <sys/stat.h>

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool

using namespace orv;
using test::countOf;
using test::debugLog;

namespace {
// What one start-up left behind, taken right after it returned. A handle of 0 means that it
// failed. log and boxes are copies, so a test that wants later output, such as the closing line,
// has to read debug.txt again.
struct Started {
    OrvaneWindow handle = 0;
    std::string log;
    std::vector<test::ShownBox> boxes;
};

// A 16x16 icon image and settings that name it.
void writeIcon(const test::GameFolder& game) {
    // The size matters: the window-mode test reads 16 and 16 back from the window's icon property.
    test::writeSolidImage(game, "Images/icon.png", 16, 16, sf::Color::Red);
    // The setting holds a name relative to Images/, without the folder.
    game.writeSettings("Icon=\"icon.png\"");
}

// The log and the boxes are read after the call, so they also cover a start that was refused. The
// engine is not told the folder here; game serves for finding debug.txt.
Started startEngine(test::GameFolder& game) {
    Started s;
    s.handle = CreateRenderWindow_Simple(nullptr, 0);
    s.log = debugLog(game);
    s.boxes = test::shownBoxes();
    return s;
}
}  // namespace

TEST(Startup, NoSettingsDocumentFails) {
    test::GameFolder game;
    // The script is there, so the settings document is the one thing missing.
    game.write("Scripts/start.txt", "");
    Started s = startEngine(game);
    EXPECT_EQ(s.handle, 0u);
    // Fatal, because the next line indexes the first box.
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_EQ(s.boxes[0].request.text, "Xml file (settings.xml) not found.\n");
    EXPECT_NE(s.log.find("SetupBugTrapExceptionHandler COMPLETE. \n\n"), std::string::npos);
    EXPECT_EQ(countOf(s.log, "SetupBugTrapExceptionHandler COMPLETE."), 1);  // installed once
    // A refused start must leave no usable engine behind, which callers can ask for apart from the
    // handle.
    EXPECT_FALSE(isEngineFunctional());
}

// Each keeps the one box of a wrong ApplicationSize; the log says what was found instead and
// which words are allowed.
TEST(Startup, ApplicationSizeMustBeOneOfThreeExactWords) {
    // Has the right word and a valid size, but Settings is the root element. It shows that the
    // root's name is checked before the attribute is looked for.
    const std::string good = "<Settings InitialScript=\"start.txt\" Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/>";
    struct Row {
        const char* what;
        std::string file;   // Config/settings.xml
        const char* found;  // what the log says was found
    } rows[] = {
        {"another case", "<Quillwick>" + std::string("<Settings ApplicationSize=\"window\"/>") + "</Quillwick>",
         "ApplicationSize=\"window\""},
        {"another word", "<Quillwick><Settings ApplicationSize=\"Big\"/></Quillwick>", "ApplicationSize=\"Big\""},
        {"empty", "<Quillwick><Settings ApplicationSize=\"\"/></Quillwick>", "ApplicationSize=\"\""},
        {"a blank after it", "<Quillwick><Settings ApplicationSize=\"Window \"/></Quillwick>",
         "ApplicationSize=\"Window \""},
        {"missing", "<Quillwick><Settings Width=\"640\"/></Quillwick>", "Settings has no ApplicationSize attribute"},
        {"no Settings", "<Quillwick><GameSettings/></Quillwick>", "Quillwick has no Settings element"},
        {"another root element", good, "the root element is Settings, not Quillwick"},
        {"not XML", "This is not a settings document.\n", "the document is not well-formed XML (No document element found at line 2, column 1)"},
    };
    test::GameFolder game;  // the process writes one debug.txt: each row reads what it added
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Length of the log before this row's start; cutting there keeps a line of an earlier row
        // from satisfying the search below.
        const size_t before = debugLog(game).size();
        game.write("Config/settings.xml", row.file);
        // Needed for the count of exactly one box, since the boxes of earlier rows would add up.
        test::clearShownBoxes();
        EXPECT_EQ(CreateRenderWindow_Simple(nullptr, 0), 0u);
        auto boxes = test::shownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.text, "NovleConfig.xml ApplicationSize incorrect");
        const std::string log = debugLog(game).substr(before);
        // Matches from the prefix to the line's end, so the wording before and after the row's
        // part is fixed as well.
        EXPECT_NE(log.find(std::string("(DLL::CreateRenderWindow_Simple) ERROR: ApplicationSize incorrect in "
                                       "Config/settings.xml: ") +
                           row.found + "; it must be exactly Window, FullScreen or FullWindow \n"),
                  std::string::npos)
            << log;
        NHelper::resetSettingsLookup();
    }
}

TEST(Startup, ValidWindowLogsInOrderAndRewritesSettings) {
    test::GameFolder game;
    // The first argument goes into the Settings element, the second into GameSettings. Both volume
    // and text speed are read back from the state further down.
    game.writeSettings("NovelTitle=\"Demo\"", "sysBgmVolume=\"60\" sysTextSpeed=\"40\"");
    game.write("Scripts/start.txt", "// first line\n");
    Started s = startEngine(game);
    ASSERT_NE(s.handle, 0u) << s.log;
    EXPECT_TRUE(s.boxes.empty());

    // The log lines of start-up, in order.
    const char* expected[] = {
        "SetupBugTrapExceptionHandler COMPLETE. \n\n",
        "file:Config/settings.xml exists. fine. \n",
        "\nDLL VERSION: 5.0.0\n",
        "\nDirectory: ",
        "[Services::SetWindowMode] configuring window as: Window mode \n",
        "Engine Usage: application \n",
        "\nOpenGL VERSION: ",
        "Renderer: ",
        "GLSL version: ",
        "OpenGL depth_bits:",
        "Max Texture size:",
        "[Parser] CREATING MAIN PARSER... \n",
        "[Parser] CONSTRUCTOR: script opened. filename: \"start.txt\" \n",
        "[DLL::InitNovelSettings] COMPLETE\n",
        "[doesEngKeyboardExist] checking system locales: \n",
        "[Parser::ReadScript] duration:",
        "[DLL::CreateRenderWindow] COMPLETE\n\n",
    };
    // The search goes on from where the last match began, not from its end, so a pattern that
    // starts with a newline may share the one that ends the pattern before it. Other lines may
    // stand between the expected ones.
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = s.log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << s.log;
        at = found;
    }

    // The window and the state.
    ASSERT_TRUE(Services::pRenderWindow);
    EXPECT_EQ(Services::pRenderWindow->getSize(), sf::Vector2u(640, 480));
    NovelState* state = Services::SysVars();
    ASSERT_NE(state, nullptr);
    // The engine appends its own suffix, with the trailing blank, to NovelTitle.
    EXPECT_EQ(state->m_title, L"Demo -Orvane ");
    EXPECT_TRUE(state->m_application);
    EXPECT_TRUE(state->m_gameMode);
    EXPECT_TRUE(state->m_debugOutput);
    // Modes as these tests show them: 0 is full screen, 1 a window, 2 a window that fills the
    // desktop.
    EXPECT_EQ(state->m_windowMode, 1);
    EXPECT_EQ(state->sysBgmVolume, 60);
    EXPECT_EQ(state->sysTextSpeed, 40);
    EXPECT_EQ(state->sysSfxVolume, 0);  // missing attributes read as 0 once the document is read
    EXPECT_TRUE(state->m_registry.camera);
    EXPECT_TRUE(state->m_registry.backlog);
    // Fatal, because the cursor's name is read through it.
    ASSERT_TRUE(state->m_registry.mouseCursor);
    EXPECT_EQ(state->m_registry.mouseCursor->getName(), L"__sysMouseCursor");
    EXPECT_TRUE(isEngineFunctional());
    EXPECT_EQ(getGameMode(), 1);

    // A missing disableDebugLog is stored empty by the start-up rewrite, which keeps the rest.
    const std::string xml = game.read("Config/settings.xml");
    EXPECT_NE(xml.find("disableDebugLog=\"\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("sysBgmVolume=\"60\""), std::string::npos);

    // A few frames before closing, so that shutdown is checked on an engine that has drawn. The
    // log is then read afresh, as s.log ends at start-up.
    for (int i = 0; i < 5; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
    const std::string after = game.read("debug.txt");
    EXPECT_NE(after.find("\nCloseEngine \n"), std::string::npos);
    EXPECT_FALSE(isEngineFunctional());
}

// What start-up would write back is there already: the author's document stays as it is on disk,
// byte for byte (quotes, spacing, remarks), and is not written at all before the first frame.
TEST(Startup, ASettingsDocumentThatNeedsNothingIsNotWrittenBack) {
    test::GameFolder game;
    // disableDebugLog is present, though empty, because start-up would otherwise add it and write
    // the document. Single quotes, the run of blanks and the remark are there to make a parse and
    // rewrite visible.
    const std::string authored =
        "<?xml version='1.0'?>\n<!-- written by hand -->\n<Quillwick>\n  <Settings NovelTitle='Kept' "
        "InitialScript='start.txt'   Width='640' Height='480' ApplicationSize='Window' disableDebugLog=''/>\n"
        "  <GameSettings sysWindowMode='1'/>\n</Quillwick>\n";
    game.write("Config/settings.xml", authored);
    game.write("Scripts/start.txt", "// start\n");
    Started s = startEngine(game);
    ASSERT_NE(s.handle, 0u);
    UpdateRenderWindow();
    DestroyRenderWindow();
    // Compared after a frame and after closing, so a write at any of these points would show.
    EXPECT_EQ(game.read("Config/settings.xml"), authored);
}

TEST(Startup, WindowModeComesFromGameSettings) {
    test::GameFolder game;
    // The two settings disagree on purpose: sysWindowMode 2 wins over the word Window, which still
    // has to be a valid one.
    game.writeSettings("ApplicationSize=\"Window\"", "sysWindowMode=\"2\"");
    Started s = startEngine(game);
    ASSERT_NE(s.handle, 0u) << s.log;
    EXPECT_NE(s.log.find("configuring window as: FullWindow mode"), std::string::npos);
    EXPECT_EQ(Services::SysVars()->m_windowMode, 2);
    // Letterboxed: the logical 640x480 view scaled by the smaller of the desktop's two ratios.
    const sf::View& view = Services::pRenderWindow->getView();
    EXPECT_EQ(view.getSize(), sf::Vector2f(640, 480));
    const sf::Vector2u desk = Services::pRenderWindow->getSize();
    // The smaller ratio keeps the whole picture visible. On a 1920x1080 desktop the ratios are 3
    // and 2.25, so scale is 2.25 and the picture is 1440x1080: viewport width 1440 / 1920 = 0.75,
    // height 1, left (1920 - 1440) / 2 / 1920 = 0.125.
    const float scale = std::min(desk.x / 640.f, desk.y / 480.f);
    EXPECT_FLOAT_EQ(view.getViewport().width, 640 * scale / desk.x);
    EXPECT_FLOAT_EQ(view.getViewport().height, 480 * scale / desk.y);
    EXPECT_FLOAT_EQ(view.getViewport().left, (desk.x - 640 * scale) * 0.5f / desk.x);
    DestroyRenderWindow();
}

// One refused start. settings and gameSettings are attribute text for the two elements, and all of
// logLines must appear in the log.
struct BadStart {
    const char* name;
    const char* settings;
    const char* gameSettings;
    std::vector<const char*> logLines;
};
// ctest lists each case by its name.
void PrintTo(const BadStart& b, std::ostream* out) { *out << b.name; }

class StartupRefused : public ::testing::TestWithParam<BadStart> {};

// A row gives just the attribute it is about, and the helper supplies the rest: Width 0 is
// reported as 0x480, with the helper's height.
TEST_P(StartupRefused, FailsCleanlyWithALogLine) {
    const BadStart& r = GetParam();
    test::GameFolder game;
    game.writeSettings(r.settings, r.gameSettings);
    EXPECT_EQ(CreateRenderWindow_Simple(nullptr, 0), 0u);
    const std::string log = debugLog(game);
    for (const char* line : r.logLines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FALSE(isEngineFunctional());
}

// "abc" takes two steps: a warning that it reads as 0, then the same refusal as a width of 0. The
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupRefused,
    ::testing::Values(
        BadStart{"WidthZero", "Width=\"0\"", "", {"invalid window size 0x480"}},
        BadStart{"HeightNegative", "Height=\"-5\"", "", {"invalid window size 640x-5"}},
        BadStart{"WidthTooLarge", "Width=\"100000\"", "", {"invalid window size 100000x480"}},
        BadStart{"WidthNotANumber", "Width=\"abc\"", "",
                 {"WARNING. settings.xml: Settings Width=\"abc\" is not a whole number; it reads as 0 \n",
                  "invalid window size 0x480"}},
        BadStart{"WindowModeTooLarge", "", "sysWindowMode=\"7\"", {"sysWindowMode 7 is not a window mode"}},
        BadStart{"WindowModeNegative", "", "sysWindowMode=\"-1\"", {"sysWindowMode -1 is not a window mode"}}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

TEST(Startup, DisabledDebugLogStopsAtStartUp) {
    test::GameFolder game;
    game.writeSettings("disableDebugLog=\"true\"");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    UpdateRenderWindow();
    DestroyRenderWindow();
    const std::string log = game.read("debug.txt");
    // The switch takes effect during start-up, not before it: the line about the main parser is
    // still written, while the later completion line and the closing line are not.
    EXPECT_NE(log.find("[Parser] CREATING MAIN PARSER"), std::string::npos);
    EXPECT_EQ(log.find("[DLL::InitNovelSettings] COMPLETE"), std::string::npos) << log;
    EXPECT_EQ(log.find("CloseEngine"), std::string::npos);
}

TEST(Startup, MissingIconIsReportedAndStartUpGoesOn) {
    test::GameFolder game;
    game.writeSettings("Icon=\"missing.png\"");
    Started s = startEngine(game);
    // A missing icon is no reason to refuse the start, unlike a bad size or window mode.
    ASSERT_NE(s.handle, 0u);
    EXPECT_NE(s.log.find("ERROR. icon does not exist:Images/missing.png \n"), std::string::npos) << s.log;
    // In play every ERROR line is also shown to the player.
    bool shown = false;
    // The text must begin with this prefix, so the box names the engine before the log's wording.
    // All boxes are searched because the order is of no concern here.
    for (const auto& b : s.boxes) shown = shown || b.request.text.find("[Orvane] ERROR. icon does not exist") == 0;
    EXPECT_TRUE(shown);
    DestroyRenderWindow();
}

TEST(Startup, IconIsLoadedFromImages) {
    test::GameFolder game;
    writeIcon(game);
    Started s = startEngine(game);
    ASSERT_NE(s.handle, 0u);
    // Checked together with the empty box list, since the engine would both log and show a missing
    // icon.
    EXPECT_EQ(s.log.find("icon does not exist"), std::string::npos);
    EXPECT_TRUE(s.boxes.empty());
    DestroyRenderWindow();
}

TEST(Startup, RootSettingsUsedWithoutConfigFolder) {
    test::GameFolder game;
    // Puts settings.xml in the game folder itself, with none in Config/.
    game.writeSettings("NovelTitle=\"Root\"", "", /*inRoot=*/true);
    Started s = startEngine(game);
    ASSERT_NE(s.handle, 0u);
    // The logged path has no Config/ in front, which tells the two places apart.
    EXPECT_NE(s.log.find("file:settings.xml exists. fine."), std::string::npos);
    EXPECT_EQ(Services::SysVars()->m_title, L"Root -Orvane ");
    DestroyRenderWindow();
    // The start-up rewrite goes to the file that was read, not to a new one in Config/.
    EXPECT_NE(game.read("settings.xml").find("disableDebugLog=\"\""), std::string::npos);
}

TEST(Startup, InsideDllsTheParentIsTheGameFolder) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"Parent\"");
    game.write("Scripts/start.txt", "// parent script\n");
    std::filesystem::create_directories(game.path() / "Dlls");
    // The working directory is what makes the engine choose the parent: when it is Dlls,
    // gameFolder becomes "../" and settings, scripts and debug.txt are all reached through it.
    std::filesystem::current_path(game.path() / "Dlls");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    EXPECT_EQ(gameFolder, L"../");
    EXPECT_EQ(Services::SysVars()->m_title, L"Parent -Orvane ");
    DestroyRenderWindow();
    EXPECT_TRUE(game.exists("debug.txt"));
    // The log must follow gameFolder too, rather than land in the working directory.
    EXPECT_FALSE(game.exists("Dlls/debug.txt"));
    // Leaves Dlls before game goes out of scope, so the process does not stand inside a folder of
    // the finished test.
    std::filesystem::current_path(game.path());
}

TEST(Startup, DllsInsideAPathNameIsNotTheDllsFolder) {
    test::GameFolder game;
    // Contains "Dlls" in the middle of its name, so a plain substring search on the path would
    // wrongly choose the parent.
    std::filesystem::create_directories(game.path() / "MyDllsGame");
    std::filesystem::current_path(game.path() / "MyDllsGame");
    // Called by itself, as it is the step that works out gameFolder; no settings or window are
    // needed for that.
    SetupBugTrapExceptionHandler();
    EXPECT_EQ(gameFolder, L"");
    std::filesystem::current_path(game.path());
}

TEST(Startup, BrokenSettingsAreNotRewritten) {
    test::GameFolder game;
    // Settings and GameSettings are complete before the unclosed element, so the engine can start
    // from what was read. disableDebugLog is missing, which would cause a rewrite of a well-formed
    // document; equal text at the end shows that the write was left out.
    const std::string broken =
        "<Quillwick><Settings NovelTitle=\"B\" InitialScript=\"start.txt\" Width=\"640\" Height=\"480\" "
        "ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\"/><Unclosed></Quillwick>";
    game.write("Config/settings.xml", broken);
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    DestroyRenderWindow();
    EXPECT_EQ(game.read("Config/settings.xml"), broken);
}

TEST(Startup, EditorUsageMakesAChildWindow) {
    test::GameFolder game;
    game.writeSettings();
    test::HostWindow host(800, 600);
    ASSERT_NE(host.id(), 0u);
    // The size passed here differs from both the host's 800x600 and the settings, so the view
    // checked below can have come from these arguments only.
    OrvaneWindow child = CreateRenderWindow(nullptr, host.id(), 640, 360, u"Editor", u"start.txt", u"// text\n",
                                            u"editor", 1);
    ASSERT_NE(child, 0u);
    EXPECT_NE(child, host.id());
    EXPECT_EQ(host.parentOf(child), host.id());
    EXPECT_FALSE(isEngineFunctional());  // the editor builds the state itself
    // Second half of an editor start: CreateRenderWindow makes the child window and this builds
    // the state in it, so the order is fixed. Until then the engine reports itself as not
    // functional.
    InitNovelSettings(nullptr, host.id(), u"Editor", u"start.txt", u"// text\n", u"editor", 1);
    ASSERT_TRUE(isEngineFunctional());
    // The usage text "editor" is what turns game mode off.
    EXPECT_FALSE(Services::SysVars()->m_gameMode);
    EXPECT_EQ(Services::pRenderWindow->getView().getSize(), sf::Vector2f(640, 360));
    EXPECT_NE(debugLog(game).find("Engine Usage: editor \n"), std::string::npos);
    UpdateRenderWindow();
    DestroyRenderWindow();
}

TEST(Startup, WithoutADisplayNothingStartsAndNoBoxIsTried) {
    // DISPLAY unset, or naming no server: the player's and the editor's start-up both return 0
    // with one line naming the display, and no box (nobody could see it).
    struct Row {
        const char* display;  // null: unset
        const char* line;
    };
    const Row rows[] = {
        {nullptr, "ERROR. [DLL::CreateRenderWindow] no X display can be opened (DISPLAY is not set): no window can "
                  "be shown \n"},
        {":1999", "ERROR. [DLL::CreateRenderWindow] the X display \":1999\" cannot be opened: no window can be "
                  "shown \n"},
    };
    test::GameFolder game;
    game.writeSettings();
    game.write("Scripts/start.txt", "// start\n");
    // Copied into a string before the loop, because a pointer from getenv may become invalid once
    // setenv or unsetenv runs.
    const std::string real = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (const Row& row : rows) {
        if (row.display)
            setenv("DISPLAY", row.display, 1);
        else
            unsetenv("DISPLAY");
        // Rows share one debug.txt, so the count of 2 has to start from this row's beginning.
        const size_t before = debugLog(game).size();
        EXPECT_EQ(CreateRenderWindow_Simple(nullptr, 0), 0u);
        // The host id is nonzero so that the call is not refused for having no host, which would
        // show a box.
        EXPECT_EQ(CreateRenderWindow(nullptr, 1, 640, 360, u"Editor", u"start.txt", u"", u"editor", 1), 0u);
        const std::string log = debugLog(game).substr(before);
        // Once from the player's start and once from the editor's: both report under the same
        // function name.
        EXPECT_EQ(test::countOf(log, row.line), 2) << log;
        EXPECT_TRUE(test::shownBoxes().empty());
        EXPECT_FALSE(isEngineFunctional());
    }
    // The environment belongs to the process, so the display is put back for whatever runs after
    // this test.
    setenv("DISPLAY", real.c_str(), 1);
}

TEST(Startup, EditorWindowWithoutAHostFails) {
    test::GameFolder game;
    // Host id 0 means no parent window. Unlike a missing display, this failure is shown in a box,
    // since a display is there to show it.
    EXPECT_EQ(CreateRenderWindow(nullptr, 0, 640, 360, u"Editor", u"start.txt", u"", u"editor", 1), 0u);
    auto boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "\nERROR creating render window!");
    EXPECT_EQ(boxes[0].request.title, "\nERROR");
}

// ---- the window-mode command ----

namespace {
// The X property of window named property, as 32-bit items (empty when the window has none).
std::vector<unsigned long> windowProperty(unsigned long window, const char* property) {
    std::vector<unsigned long> out;
    // Uses a connection of its own and so reads what the X server holds, independent of what the
    // engine believes it has set.
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Offset and length are in 32-bit units, so up to 4 MiB are read from the start. False leaves
    // the property in place.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, property, False), 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib returns format 32 data as an array of long, which takes 8 bytes per item on 64-bit
        // Linux, so a cast to a 32-bit type would read the wrong values.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    // Outside the branch above, because Xlib may have allocated data of another format too.
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return out;
}

// Sends window a held key as the X server reports auto-repeat: a press, then a release and a
// second press with one time stamp. Returns the key presses the window then reports.
int pressesOfAHeldKey(unsigned long window) {
    Display* dpy = XOpenDisplay(nullptr);
    // -1 cannot be mistaken for a count, so a test expecting one press fails instead of passing
    // without having sent anything.
    if (!dpy) return -1;
    const unsigned keycode = XKeysymToKeycode(dpy, XK_a);
    // The release and press at 1030 form the repeat. A window that filters repeats reports just
    // the press at 1000; one that does not reports 2.
    const struct {
        int type;
        Time time;
    } sequence[] = {{KeyPress, 1000}, {KeyRelease, 1030}, {KeyPress, 1030}, {KeyRelease, 1100}};
    for (const auto& s : sequence) {
        XEvent ev{};
        ev.xkey.type = s.type;
        ev.xkey.display = dpy;
        ev.xkey.window = window;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.time = s.time;
        ev.xkey.keycode = keycode;
        ev.xkey.same_screen = True;
        // The event goes through the server to clients that selected this mask on the window, so
        // the engine receives it by its normal event path.
        XSendEvent(dpy, window, True, s.type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    // Waits until the server has handled all four events, before this connection closes and
    // polling starts.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    int presses = 0;
    sf::Event event;
    // Polls for about 100 ms (50 rounds of 2 ms) and does not stop at the first press, so a late
    // second one is counted. It polls the engine's current window, which must be the one passed
    // in; other events are dropped on the way.
    for (int i = 0; i < 50; ++i) {
        while (Services::pRenderWindow->pollEvent(event)) presses += event.type == sf::Event::KeyPressed;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return presses;
}

// Passes the mode the way a script command would: the command word first, then its argument as
// text.
void screen(const std::wstring& mode) { Services::SetWindowMode({L"screen", mode}, 0, 0); }
}  // namespace

TEST(WindowMode, RequestsThatChangeNothing) {
    test::GameFolder game;
    game.writeSettings();
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    // Taken after start-up, whose own rewrite is done by then, so a later difference can only come
    // from the mode requests.
    const std::string settings = game.read("Config/settings.xml");
    const OrvaneWindow window = Services::renderWindowHandle();
    for (const wchar_t* mode : {L"1", L"5", L"-1", L"x"}) {  // the mode it is in, out of range, no number
        screen(mode);
        // An unchanged handle shows that the window was not closed and made again.
        EXPECT_EQ(Services::renderWindowHandle(), window) << NHelper::ws2s(mode);
        EXPECT_EQ(Services::SysVars()->m_windowMode, 1);
        EXPECT_EQ(game.read("Config/settings.xml"), settings) << NHelper::ws2s(mode);
    }
    EXPECT_EQ(countOf(debugLog(game), "configuring window as:"), 1);  // start-up's own
    DestroyRenderWindow();
}

TEST(WindowMode, ANewModeIsStoredAndTheNewWindowKeepsTheEnginesSettings) {
    test::GameFolder game;
    writeIcon(game);
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    const OrvaneWindow first = Services::renderWindowHandle();
    // Shows that the first window has an icon, without which the comparison with the second would
    // prove nothing.
    ASSERT_FALSE(windowProperty(first, "_NET_WM_ICON").empty());
    EXPECT_EQ(pressesOfAHeldKey(first), 1);

    screen(L"0");
    const OrvaneWindow second = Services::renderWindowHandle();
    // The window is replaced, not changed in place, so whatever start-up set on it has to be set
    // again.
    EXPECT_NE(second, first);
    EXPECT_EQ(Services::SysVars()->m_windowMode, 0);
    // The state keeps its own copy of the handle, which must follow the new window.
    EXPECT_EQ(Services::SysVars()->m_hwndRender, second);
    // The new mode is stored at once, while the engine still runs, so the next start uses it.
    EXPECT_NE(game.read("Config/settings.xml").find("sysWindowMode=\"0\""), std::string::npos);
    const std::string log = debugLog(game);
    EXPECT_NE(log.find("[Services::SetWindowMode] configuring window as: Fullscreen mode \n"), std::string::npos)
        << log;
    // The logical size fills the whole window.
    EXPECT_EQ(Services::pRenderWindow->getView().getSize(), sf::Vector2f(640, 480));
    // No letterbox in this mode, unlike the desktop-filling window, whose viewport can be narrower
    // than 1.
    EXPECT_EQ(Services::pRenderWindow->getView().getViewport(), sf::FloatRect(0, 0, 1, 1));
    // What start-up gave the first window, the new one has too: the icon, one press for a held key.
    const std::vector<unsigned long> iconData = windowProperty(second, "_NET_WM_ICON");
    // The icon property holds width, height and then the pixels, so two items are needed before
    // the next lines may index it.
    ASSERT_GE(iconData.size(), 2u);
    EXPECT_EQ(iconData[0], 16u);
    EXPECT_EQ(iconData[1], 16u);
    EXPECT_EQ(pressesOfAHeldKey(second), 1);
    // Frames must still be drawn into the new window, and it must close normally afterwards.
    for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    DestroyRenderWindow();
}

TEST(WindowMode, TheEditorsWindowIsNeverReplaced) {
    test::GameFolder game;
    game.writeSettings();
    test::HostWindow host(800, 600);
    const OrvaneWindow child =
        CreateRenderWindow(nullptr, host.id(), 640, 360, u"Editor", u"start.txt", u"", u"editor", 1);
    ASSERT_NE(child, 0u);
    InitNovelSettings(nullptr, host.id(), u"Editor", u"start.txt", u"", u"editor", 1);
    // Read after InitNovelSettings, so what the editor's start itself does to the document is not
    // blamed on the command.
    const std::string settings = game.read("Config/settings.xml");
    // The same request replaces the player's window in the test above. Here the child belongs to
    // the host, which would be left with a dead window.
    screen(L"0");
    EXPECT_EQ(Services::renderWindowHandle(), child);
    EXPECT_EQ(game.read("Config/settings.xml"), settings);
    DestroyRenderWindow();
}

// A kill in the middle of an atomic write leaves its temporary file beside the target. The next
// start removes the engine's own ones (by name) in the folders it writes, once they are old
// enough not to be another engine's write in progress; nothing else.
class LeftoverTemps : public ::testing::TestWithParam<bool> {};

TEST_P(LeftoverTemps, TemporaryFilesOfCutOffWritesAreRemoved) {
    namespace fs = std::filesystem;
    const bool inDlls = GetParam();
    struct Row {
        const char* path;
        // old files are dated an hour back. Removal needs age, the name pattern and the right
        // folder together, and the rows break these one at a time.
        bool old;
        bool removed;
    };
    // The pattern is a target's name, ".tmp-" and exactly six letters or digits at the end.
    // "Ab12C" has five, "Ab12C!" six with a wrong one, "notes.tmp-abcdef.txt" goes on after them,
    // and ".tmp-abcdef" has no name in front. The folders are the game folder, Config and
    // SaveData, without their subfolders.
    const std::vector<Row> rows = {
        {"Config/settings.xml.tmp-Ab12Cd", true, true},
        {"settings.xml.tmp-q1w2e3", true, true},
        {"SaveData/global0.xml.tmp-zzzzzz", true, true},
        {"SaveData/saveslot3.xml.tmp-0A9b8C", true, true},
        {"SaveData/saveslot1.xml.tmp-ABCDEF", false, false},  // young: perhaps being written now
        {"Config/settings.xml.tmp-Ab12C", true, false},       // not the pattern
        {"Config/settings.xml.tmp-Ab12C!", true, false},
        {"Config/notes.tmp-abcdef.txt", true, false},
        {"SaveData/.tmp-abcdef", true, false},
        {"Scripts/start.txt.tmp-abcdef", true, false},        // a folder the engine does not write
        {"SaveData/inner/global0.xml.tmp-abcdef", true, false},
    };
    {
        test::GameFolder game;
        game.writeSettings();
        game.write("Scripts/start.txt", "// s\n");
        auto age = [&](const fs::path& p) {
            timespec times[2];
            // Sets access and modification time to 3600 seconds ago.
            times[0].tv_sec = times[1].tv_sec = time(nullptr) - 3600;
            times[0].tv_nsec = times[1].tv_nsec = 0;
            // Changes the link itself, not its target; otherwise the link below would stay young
            // and survive for the wrong reason.
            ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
        };
        for (const Row& r : rows) {
            game.write(r.path, "partial");
            // Comes after the write, which would set a new modification time.
            if (r.old) age(game.path() / r.path);
        }
        // What only looks like one: a folder and a link of the pattern.
        fs::create_directories(game.path() / "SaveData/dir.tmp-abcdef");
        // Aged like the files, so that being a folder is the one thing that keeps it.
        age(game.path() / "SaveData/dir.tmp-abcdef");
        fs::create_symlink(game.path() / "Scripts/start.txt", game.path() / "Config/link.tmp-abcdef");
        age(game.path() / "Config/link.tmp-abcdef");
        if (inDlls) {
            fs::create_directories(game.path() / "Dlls");
            fs::current_path(game.path() / "Dlls");
        }
        ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
        // The removals are part of start-up, so the log is complete for them at this point, before
        // the engine closes.
        const std::string log = debugLog(game);
        DestroyRenderWindow();
        fs::current_path(game.path());
        for (const Row& r : rows) {
            EXPECT_EQ(game.exists(r.path), !r.removed) << r.path << (inDlls ? " (from Dlls/)" : "");
            if (r.removed) {
                // Compares by file name, because the folder part of a logged path could differ
                // between the two starting places.
                const std::string name = fs::path(r.path).filename().string();
                // Exactly once: each removed file gets one line, and none is visited twice.
                EXPECT_EQ(countOf(log, name + ", left by a write that was cut off"), 1) << log;
            }
        }
        EXPECT_TRUE(fs::is_directory(game.path() / "SaveData/dir.tmp-abcdef"));
        EXPECT_TRUE(fs::is_symlink(game.path() / "Config/link.tmp-abcdef"));
        // The link points at this script, so its text shows that nothing was removed or emptied
        // through the link.
        EXPECT_EQ(game.read("Scripts/start.txt"), "// s\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Startup, LeftoverTemps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names instead of gtest's default index, so a failure tells from
                             // which folder the engine was started.
                             return std::string(info.param ? "FromInsideDlls" : "FromTheGameFolder");
                         });
