// What every engine test needs: a game folder of its own, the debug log it wrote, and message
// boxes that answer at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "EngineContext.h"
#include "Platform.h"

namespace orv::test {

// A temporary game folder. The constructor makes it the current directory (the engine's game
// folder); the destructor goes back and removes it (set ORVANE_KEEP_TEST_DIRS=1 to keep it).
class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes a file below the folder, creating its folders; text is UTF-8.
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // A minimal settings.xml (Config/settings.xml unless inRoot) for a 640x480 window.
    void writeSettings(const std::string& settingsAttributes = "",
                       const std::string& gameSettingsAttributes = "", bool inRoot = false) const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

// The debug log as the user sees it, after everything queued has been written.
std::string debugLog(const GameFolder& game);
// Number of (non-overlapping) occurrences of needle in haystack.
int countOf(const std::string& haystack, const std::string& needle);

// Every message box shown in this process; each is answered with the next queued answer, or
// with its default button (OK, or Yes for a question).
struct ShownBox {
    platform::MessageBoxRequest request;
    platform::MessageResult answer;
};
std::vector<ShownBox> shownBoxes();
void clearShownBoxes();
void queueBoxAnswer(platform::MessageResult answer);

// What was sent to the debugger channel (captured from the start of the test program).
std::string debuggerOutput();

// An engine context with plain fields, for driving low-level pieces without the engine.
struct FakeContext : EngineContext {
    bool state = true, game = false, app = false, debug = true;
    int testPlay = 0;
    bool mainParser = true;
    int line = 1;
    int curLine = -1;
    bool curParser = false;
    std::wstring stack;
    platform::WindowHandle window = 0;
    int endTestPlayCalls = 0;

    bool hasNovelState() const override { return state; }
    bool gameMode() const override { return game; }
    bool application() const override { return app; }
    bool debugOutput() const override { return debug; }
    void setDebugOutput(bool on) override { debug = on; }
    int testPlayLine() const override { return testPlay; }
    bool hasMainParser() const override { return mainParser; }
    int mainParserLine() const override { return line; }
    int currentParserLine() const override { return curLine; }
    bool hasCurrentParser() const override { return curParser; }
    std::wstring dumpParserStack() const override { return stack; }
    platform::WindowHandle renderWindowHandle() const override { return window; }
    void endTestPlayAfterError() override { ++endTestPlayCalls; }
};

// A plain top-level X11 window standing in for an editor host's window.
class HostWindow {
public:
    HostWindow(int width, int height);
    ~HostWindow();
    unsigned long id() const { return m_window; }
    // The parent of window, 0 when it cannot be asked.
    unsigned long parentOf(unsigned long window) const;
    // Asks window to close as a window manager would (WM_DELETE_WINDOW).
    void sendCloseRequest(unsigned long window) const;
    // Presses and releases pointer button (X11 numbering: 4 and 5 are the wheel) over window.
    void sendPointerButton(unsigned long window, unsigned button) const;
    // Tells window it has the keyboard focus, as a window manager does when it gives it the focus.
    void sendFocusIn(unsigned long window) const;
    // Presses (and, unless pressOnly, releases) the key of an X key symbol (XK_a is 'a') in window.
    void sendKey(unsigned long window, unsigned long keysym, bool pressOnly = false) const;
    // Tells window the pointer moved to (x, y) of it, without moving the display's one pointer
    // (tests side by side share it).
    void sendPointerMotion(unsigned long window, int x, int y) const;
    // The first top-level window whose title is title (0 when none).
    unsigned long findByTitle(const std::string& title) const;
    // The same, looked for again over about two seconds while it does not show (0 when none came).
    unsigned long waitForTitle(const std::string& title) const;

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// An X server of the test's own (Xvfb with one screen of the given size), for engines whose
// windows must not reach those of the tests beside them on the shared display. name() is its
// display name (":5"), empty when it could not be started. The destructor stops it, unless it
// was started to end by itself when its last client goes.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const char* screen = "800x600x24", bool endsWithItsLastClient = false);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& name() const { return m_name; }

private:
    int m_pid = -1;
    bool m_ownsServer = true;
    std::string m_name;
};

// Moves the whole test program to a display of its own (DISPLAY names it from now on), for tests
// that measure what the engine does by itself, which the windows of other tests would disturb: on
// the shared display they cover, uncover and take the focus from the engine's window, and every
// such event wakes the engine. Call before the program has opened any display; once is enough
// (later calls answer as the first). False when no server could be started.
bool moveProgramToPrivateDisplay();

// Installs a FakeContext for the scope.
class ScopedContext {
public:
    explicit ScopedContext(EngineContext& ctx) { EngineContext::install(&ctx); }
    ~ScopedContext() { EngineContext::install(nullptr); }
};

}  // namespace orv::test
