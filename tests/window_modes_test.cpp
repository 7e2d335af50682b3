// The screen command's window modes: the letterbox and the closest full-screen mode, and the
// windows themselves on an X server of the test's own with two monitors (a left one and a
// smaller primary one on the right), where windows may cover the screen and the resolution may
// change without disturbing the other tests.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Window/Mouse.hpp>

#include "CmdHandlers.h"
#include "EngineScene.h"
#include "Services.h"
#include "TestSupport.h"
#include "WindowModes.h"
// Last: Xlib's macros (None, Bool, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include "XEvents.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

constexpr int kScreenW = 3200, kScreenH = 1200;
const platform::ScreenRect kLeft{0, 0, 1920, 1200};
const platform::ScreenRect kPrimary{1920, 0, 1280, 1024};

// An X server for this test program alone (each test case runs in a process of its own).
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        m_pid = fork();
        if (m_pid == 0) {
            // The server ends with the test program, however that ends (the program's own X
            // connections are still open at its exit: the server must not go first).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        const Window root = DefaultRootWindow(dpy);
        for (const auto& [name, rect, primary] : {std::tuple{"LEFT", kLeft, false}, std::tuple{"RIGHT", kPrimary, true}}) {
            XRRMonitorInfo* m = XRRAllocateMonitor(dpy, 0);
            m->name = XInternAtom(dpy, name, False);
            m->x = rect.x;
            m->y = rect.y;
            m->width = static_cast<int>(rect.width);
            m->height = static_cast<int>(rect.height);
            m->mwidth = m->width / 4;
            m->mheight = m->height / 4;
            m->primary = primary;
            XRRSetMonitor(dpy, root, m);
            XRRFreeMonitors(m);
        }
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }

private:
    pid_t m_pid = -1;
};
[[maybe_unused]] const auto* const g_display = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
}

// Where the X server has the window, once it stopped moving.
Geometry geometryOf(unsigned long window) {
    Display* dpy = XOpenDisplay(nullptr);
    Geometry g, last;
    for (int i = 0; i < 50; ++i) {
        XSync(dpy, False);
        Window child;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, window, &a);
        g.width = static_cast<unsigned>(a.width);
        g.height = static_cast<unsigned>(a.height);
        if (i > 2 && g == last) break;
        last = g;
        std::this_thread::sleep_for(10ms);
    }
    XCloseDisplay(dpy);
    return g;
}

// The size the output's CRTC shows now (the screen resolution).
sf::Vector2u crtcSize() {
    Display* dpy = XOpenDisplay(nullptr);
    XRRScreenResources* res = XRRGetScreenResources(dpy, DefaultRootWindow(dpy));
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[0]);
    const sf::Vector2u size(crtc->width, crtc->height);
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(res);
    XCloseDisplay(dpy);
    return size;
}

// Offers the output more resolutions, as a monitor would.
void addOutputModes(const std::vector<sf::Vector2u>& sizes) {
    Display* dpy = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources* res = XRRGetScreenResources(dpy, root);
    for (const sf::Vector2u& s : sizes) {
        const std::string name = std::to_string(s.x) + "x" + std::to_string(s.y);
        XRRModeInfo mode{};
        mode.width = s.x;
        mode.height = s.y;
        mode.hTotal = s.x;
        mode.vTotal = s.y;
        mode.dotClock = static_cast<unsigned long>(s.x) * s.y * 60;
        mode.name = const_cast<char*>(name.c_str());
        mode.nameLength = static_cast<unsigned>(name.size());
        XRRAddOutputMode(dpy, res->outputs[0], XRRCreateMode(dpy, root, &mode));
    }
    XRRFreeScreenResources(res);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

void screen(const char* mode) { TriggerParseExec(NHelper::s2ws(std::string("screen ") + mode)); }

struct Player {
    test::GameFolder game;
    OrvaneWindow handle = 0;
    explicit Player(int width = 640, int height = 480, const std::string& gameSettings = "sysWindowMode=\"1\"",
                    const std::string& settings = "") {
        game.writeSettings("Width=\"" + std::to_string(width) + "\" Height=\"" + std::to_string(height) + "\" " + settings,
                           gameSettings);
        game.write("Scripts/start.txt", "// start\n");
        handle = CreateRenderWindow_Simple(nullptr, 0);
    }
    ~Player() { close(); }
    void close() {
        if (handle) DestroyRenderWindow();
        handle = 0;
    }
    // debug.txt, written to its end, says once that the resolution came back, after the
    // shutdown began.
    ::testing::AssertionResult restoreLoggedAtShutdown() {
        const std::string log = test::debugLog(game);
        const std::string line = "[Services::SetWindowMode] the screen resolution is restored \n";
        const size_t closing = log.rfind("\nCloseEngine \n");
        if (closing == std::string::npos) return ::testing::AssertionFailure() << "no CloseEngine line in debug.txt";
        if (countOf(log, line) != 1)
            return ::testing::AssertionFailure() << countOf(log, line) << " restore lines in debug.txt:\n" << log;
        if (log.find(line) < closing) return ::testing::AssertionFailure() << "restored before CloseEngine:\n" << log;
        return ::testing::AssertionSuccess();
    }
    NovelState& state() { return *Services::SysVars(); }
    Geometry window() { return geometryOf(Services::renderWindowHandle()); }
    std::string settings() { return game.read("Config/settings.xml"); }
};

bool near(const sf::FloatRect& a, const sf::FloatRect& b) {
    return std::abs(a.left - b.left) < 1e-4f && std::abs(a.top - b.top) < 1e-4f && std::abs(a.width - b.width) < 1e-4f &&
           std::abs(a.height - b.height) < 1e-4f;
}

}  // namespace

// ---- the rules -------------------------------------------------------------------------------------

TEST(Letterbox, TheViewFillsWhatTheWindowAllows) {
    const struct {
        sf::Vector2u window;
        unsigned w, h;
        sf::FloatRect viewport;
    } rows[] = {
        {{1920, 1080}, 1280, 720, {0, 0, 1, 1}},              // s = 1.5, no bars
        {{1920, 1200}, 1280, 720, {0, 0.05f, 1, 0.9f}},       // s = 1.5, dy = 120: bars above and below
        {{2560, 1080}, 1280, 720, {0.125f, 0, 0.75f, 1}},     // s = 1.5, dx = 640: bars left and right
        {{1280, 1024}, 640, 480, {0, 0.03125f, 1, 0.9375f}},  // s = 2
        {{800, 600}, 1280, 720, {0, 0.125f, 1, 0.75f}},       // smaller than the view: s = 0.625
    };
    for (const auto& r : rows) {
        const sf::FloatRect v = windowmode::letterboxViewport(r.window, r.w, r.h);
        EXPECT_TRUE(near(v, r.viewport)) << r.window.x << "x" << r.window.y << ": " << v.left << " " << v.top << " "
                                         << v.width << " " << v.height;
    }
}

TEST(ClosestMode, NearestInBothDirectionsLaterTiesWin) {
    using M = sf::VideoMode;
    const struct {
        std::vector<M> modes;
        unsigned w, h;
        M expected;
    } rows[] = {
        {{M(1920, 1080, 32), M(1280, 720, 32), M(1024, 768, 32)}, 1280, 720, M(1280, 720, 32)},
        // Closer in width but not in height does not win.
        {{M(1920, 1080, 32), M(1366, 768, 32), M(1280, 800, 32)}, 1280, 720, M(1366, 768, 32)},
        {{M(1920, 1080, 32), M(1280, 1024, 32)}, 1280, 720, M(1280, 1024, 32)},
        {{M(1280, 1024, 32), M(1920, 720, 32)}, 1280, 720, M(1280, 1024, 32)},
        // Equally close: the later one in the list.
        {{M(1920, 1080, 32), M(1300, 740, 32), M(1260, 700, 32)}, 1280, 720, M(1260, 700, 32)},
        // Other colour depths list the same sizes again: the desktop's depth is taken.
        {{M(1920, 1080, 32), M(1280, 720, 32), M(1920, 1080, 16), M(1280, 720, 16)}, 1280, 720, M(1280, 720, 32)},
        {{M(1920, 1080, 32)}, 640, 480, M(1920, 1080, 32)},
    };
    for (const auto& r : rows) {
        const M got = windowmode::closestFullscreenMode(r.modes, r.w, r.h, 32);
        EXPECT_TRUE(got == r.expected) << r.w << "x" << r.h << " gave " << got.width << "x" << got.height << "x"
                                       << got.bitsPerPixel;
    }
}

// ---- windows on two monitors ------------------------------------------------------------------------

TEST(WindowPlacement, EachModeOnThePrimaryMonitor) {
    Player p;
    ASSERT_NE(p.handle, 0u);
    // Start-up in mode 1: centred on the primary monitor.
    EXPECT_EQ(p.window(), (Geometry{1920 + 320, 272, 640, 480}));
    const struct {
        const char* mode;
        Geometry window;
        sf::FloatRect viewport;
    } rows[] = {
        {"0", {1920, 0, 1280, 1024}, {0, 0, 1, 1}},
        {"2", {1920, 0, 1280, 1024}, {0, 0.03125f, 1, 0.9375f}},
        {"1", {1920 + 320, 272, 640, 480}, {0, 0, 1, 1}},
        {"2", {1920, 0, 1280, 1024}, {0, 0.03125f, 1, 0.9375f}},
    };
    for (const auto& r : rows) {
        screen(r.mode);
        EXPECT_EQ(p.state().m_windowMode, std::atoi(r.mode));
        EXPECT_EQ(p.window(), r.window) << "mode " << r.mode;
        const sf::View& view = Services::pRenderWindow->getView();
        EXPECT_EQ(view.getSize(), sf::Vector2f(640, 480)) << "mode " << r.mode;
        EXPECT_TRUE(near(view.getViewport(), r.viewport)) << "mode " << r.mode;
        EXPECT_NE(p.settings().find(std::string("sysWindowMode=\"") + r.mode + "\""), std::string::npos);
        for (int i = 0; i < 3; ++i) UpdateRenderWindow();
    }
    EXPECT_EQ(countOf(test::debugLog(p.game), "on the primary monitor 1280x1024 at (1920, 0)"), 5);
}

// The engine's own window is drawn with a depth and a stencil buffer and the samples the
// Antialiasing setting asks for, in each mode that makes one (the test's server offers 4 at most).
void expectBuffersAndSamples(unsigned samples) {
    Player p(640, 480, "sysWindowMode=\"1\"", "Antialiasing=\"" + std::to_string(samples) + "\"");
    ASSERT_NE(p.handle, 0u);
    const std::string line =
        "OpenGL depth_bits:24, stencil_bits:8, antialiasing_level:" + std::to_string(samples) + " \n";
    EXPECT_EQ(countOf(test::debugLog(p.game), line), 1) << line;
    for (const char* mode : {"2", "0", "1"}) {
        screen(mode);
        const sf::ContextSettings s = Services::pRenderWindow->getSettings();
        EXPECT_EQ(s.depthBits, 24u) << "mode " << mode;
        EXPECT_EQ(s.stencilBits, 8u) << "mode " << mode;
        EXPECT_EQ(s.antialiasingLevel, samples) << "mode " << mode;
    }
}

TEST(WindowPlacement, TheWindowHasDepthAndStencilBuffers) { expectBuffersAndSamples(0); }
TEST(WindowPlacement, TheWindowHasTheSamplesAskedFor) { expectBuffersAndSamples(4); }

TEST(WindowPlacement, BadModesChangeNothingWithALine) {
    Player p;
    ASSERT_NE(p.handle, 0u);
    const OrvaneWindow first = Services::renderWindowHandle();
    const std::string settings = p.settings();
    for (const char* mode : {"5", "-1", "x", "1.0", "2.5"}) {
        screen(mode);
        EXPECT_EQ(Services::renderWindowHandle(), first) << mode;
        EXPECT_EQ(countOf(test::debugLog(p.game), std::string("WARNING. [Services::SetWindowMode] '") + mode +
                                                      "' is not a window mode"),
                  1)
            << mode;
    }
    screen("1");  // the mode it is in: silently nothing
    EXPECT_EQ(Services::renderWindowHandle(), first);
    EXPECT_EQ(p.settings(), settings);
}

// The mode is the player's setting: a document that cannot take it leaves the window as it is.
TEST(WindowPlacement, AModeThatCannotBeWrittenLeavesTheWindow) {
    test::GameFolder game;
    game.write("Config/settings.xml",
               "<?xml version=\"1.0\"?>\n<Quillwick>\n  <Settings NovelTitle=\"T\" InitialScript=\"start.txt\" "
               "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/>\n  <GameSettings sysWindowMode=\"1\"/>\n"
               "  <Broken>\n</Quillwick>\n");
    game.write("Scripts/start.txt", "// start\n");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    const OrvaneWindow first = Services::renderWindowHandle();
    const std::string settings = game.read("Config/settings.xml");
    screen("0");
    EXPECT_EQ(Services::renderWindowHandle(), first);
    EXPECT_EQ(Services::SysVars()->m_windowMode, 1);
    EXPECT_EQ(game.read("Config/settings.xml"), settings);
    const std::string log = test::debugLog(game);
    EXPECT_NE(log.find("WARNING. [Services::SetWindowMode] sysWindowMode 0 cannot be written to"), std::string::npos)
        << log;
    EXPECT_NE(log.find("the window stays in mode 1 (script:start.txt"), std::string::npos);
    EXPECT_EQ(countOf(log, "configuring window as:"), 1);
    DestroyRenderWindow();
}

// Modes 3 and 4 change the resolution of the primary output to the closest one it offers, and
// the resolution comes back with another mode or at shutdown.
TEST(WindowPlacement, ChangedResolutionsComeBack) {
    addOutputModes({{1280, 720}, {1024, 768}, {800, 600}});
    {
        Player p(1280, 720);
        ASSERT_NE(p.handle, 0u);
        screen("3");
        EXPECT_EQ(crtcSize(), sf::Vector2u(1280, 720));
        EXPECT_EQ(Services::pRenderWindow->getSize(), sf::Vector2u(1280, 720));
        EXPECT_TRUE(near(Services::pRenderWindow->getView().getViewport(), {0, 0, 1, 1}));
        for (int i = 0; i < 3; ++i) UpdateRenderWindow();
        screen("1");
        EXPECT_EQ(crtcSize(), sf::Vector2u(kScreenW, kScreenH));
        screen("4");
        EXPECT_EQ(crtcSize(), sf::Vector2u(1280, 720));
        for (int i = 0; i < 3; ++i) UpdateRenderWindow();
        p.close();
        EXPECT_EQ(crtcSize(), sf::Vector2u(kScreenW, kScreenH));  // at shutdown
        EXPECT_TRUE(p.restoreLoggedAtShutdown());
    }
    {
        // Started so: the closest the output offers (1024x768 is closer in width, not in height).
        Player p(1000, 700, "sysWindowMode=\"4\"");
        ASSERT_NE(p.handle, 0u);
        EXPECT_EQ(crtcSize(), sf::Vector2u(1280, 720));
        EXPECT_TRUE(near(Services::pRenderWindow->getView().getViewport(),
                         windowmode::letterboxViewport({1280, 720}, 1000, 700)));
        p.close();
        EXPECT_EQ(crtcSize(), sf::Vector2u(kScreenW, kScreenH));
        EXPECT_TRUE(p.restoreLoggedAtShutdown());
    }
    {
        // A window that never changed the resolution has nothing to restore.
        Player p(640, 480);
        ASSERT_NE(p.handle, 0u);
        p.close();
        EXPECT_EQ(countOf(test::debugLog(p.game), "the screen resolution is restored"), 0);
    }
}

// ---- the mouse cursor on a new window ------------------------------------------------------------------

namespace {
bool systemCursorVisible() {
    Display* dpy = XOpenDisplay(nullptr);
    bool visible = false;
    if (XFixesCursorImage* image = XFixesGetCursorImage(dpy)) {
        for (int i = 0; i < image->width * image->height && !visible; ++i) visible = (image->pixels[i] >> 24) != 0;
        XFree(image);
    }
    XCloseDisplay(dpy);
    return visible;
}

int redPixelsAround(const sf::Image& frame, sf::Vector2i centre, int half) {
    int n = 0;
    for (int y = centre.y - half - 4; y < centre.y + half + 4; ++y)
        for (int x = centre.x - half - 4; x < centre.x + half + 4; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int>(frame.getSize().x) || y >= static_cast<int>(frame.getSize().y))
                continue;
            const sf::Color c = frame.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            n += c.r > 200 && c.g < 50 && c.b < 50;
        }
    return n;
}
}  // namespace

TEST(WindowPlacement, TheCursorImageFollowsThePointerOnTheNewWindow) {
    Player p;
    ASSERT_NE(p.handle, 0u);
    test::writeSolidImage(p.game, "Images/red20.png", 20, 20, sf::Color::Red);
    TriggerParseExec(L"mouseCursor red20.png");
    sf::Mouse::setPosition({300, 200}, *Services::pRenderWindow);
    for (int i = 0; i < 3; ++i) test::drawFrameToImage();
    EXPECT_FALSE(systemCursorVisible());
    screen("2");  // 640x480 shown at twice its size, 32 pixels below the top
    const sf::Vector2i pointer(700, 500);
    sf::Mouse::setPosition(pointer, *Services::pRenderWindow);
    for (int i = 0; i < 20 && sf::Mouse::getPosition(*Services::pRenderWindow) != pointer; ++i)
        std::this_thread::sleep_for(5ms);
    const sf::Image frame = test::drawFrameToImage();
    EXPECT_EQ(redPixelsAround(frame, pointer, 20), 40 * 40);  // the cursor image at the view's scale
    EXPECT_EQ(frame.getPixel(static_cast<unsigned>(pointer.x), static_cast<unsigned>(pointer.y)), sf::Color::Red);
    EXPECT_FALSE(systemCursorVisible());
    TriggerParseExec(L"mouseCursor none");
    EXPECT_EQ(redPixelsAround(test::drawFrameToImage(), pointer, 20), 0);
    EXPECT_TRUE(systemCursorVisible());
}

// ---- the player's wait on a window the engine made -----------------------------------------------------

// Only a close request (a client message) queued for the window ends the wait early: a structure
// event sent to the window's maker after it stopped asking for them (as those of its own mapping
// can arrive) is no reason to wake, and must not keep every later wait from sleeping.
TEST(WindowWait, OnlyACloseRequestOfTheEnginesWindowEndsTheWait) {
    platform::TopLevelWindowRequest request;
    request.rect = {100, 100, 200, 150};
    request.title = "wait";
    const platform::WindowHandle w = platform::createTopLevelWindow(request);
    ASSERT_NE(w, 0u);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    auto sendToMaker = [&](XEvent ev) {
        // An empty event mask delivers the event to the client that created the window.
        XSendEvent(other, w, False, 0, &ev);
        XSync(other, False);
        std::this_thread::sleep_for(50ms);
    };
    XEvent configure{};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.event = w;
    configure.xconfigure.window = w;
    configure.xconfigure.width = 200;
    configure.xconfigure.height = 150;
    sendToMaker(configure);
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform::waitForWindowEvent(nullptr, w, 150ms)) << "wait " << i;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms) << "wait " << i;
    }
    sendToMaker(test::closeRequestEvent(other, w));
    EXPECT_TRUE(platform::waitForWindowEvent(nullptr, w, 150ms));
    EXPECT_TRUE(platform::takeCloseRequest(w));
    XCloseDisplay(other);
    platform::destroyTopLevelWindow(w);
}
