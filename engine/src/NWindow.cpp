// Start-up and shutdown: the render window from the settings document (player) or inside the
// host's window (editor), the engine state, and CloseEngine.
#include "NWindow.h"

#include <algorithm>
#include <climits>
#include <map>

#include <SFML/OpenGL.hpp>

#include "BuildSettings.h"
#include "Engine.h"
#include "ImageHeader.h"
#include "NHelper_StreamLoader.h"
#include "NParser.h"
#include "NShader.h"
#include "NStream.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "SettingsDocument.h"
#include "StartupProfile.h"
#include "WindowModes.h"
#include "entities/NMovie.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"
#include "entities/NSprite.h"

namespace orv {

namespace {
// Start-up state of the library.
bool g_usageApplication = false;
std::wstring g_windowTitle;
// Multisampling of the window (Settings/Antialiasing, 0 to 16). Off unless the game asks: on
// software renderers it multiplies the cost of every frame, and sprites gain little from it.
unsigned g_antialiasing = 0;
// The game's window icon (Settings/Icon), kept for windows made later by the screen command.
sf::Image g_icon;
// A start-up has decided the game folder, so a refused host call can be written to debug.txt.
bool g_startupBegun = false;
// This start has decided the game folder (SetupBugTrapExceptionHandler); cleared at shutdown.
bool g_gameFolderDecided = false;
// CloseEngine ran and no render window has been made since: nothing runs until the next start-up.
bool g_engineClosed = false;
// The child window made inside the editor host's window (0 when none). The render window object
// does not own it: it is destroyed here when a later start-up replaces it.
platform::WindowHandle g_editorChild = 0;

void readAntialiasingSetting() {
    SettingsDocument settings;
    if (!settings.load(true)) return;
    const int aa = settings.getInt(SettingsDocument::Section::Settings, "Antialiasing");
    g_antialiasing = static_cast<unsigned>(std::clamp(aa, 0, 16));
}

sf::ContextSettings windowContextSettings() {
    sf::ContextSettings s;
    s.depthBits = 32;
    s.stencilBits = 8;
    s.antialiasingLevel = g_antialiasing;
    s.majorVersion = 2;
    s.minorVersion = 1;
    s.attributeFlags = sf::ContextSettings::Default;
    s.sRgbCapable = false;
    return s;
}

// X errors are logged as they come, but one that repeats (a request made every step on a
// window that is gone) is written again only at the 10th, 100th, 1000th... time, with its count.
void installXErrorLogging() {
    platform::installNonFatalXErrorHandler([](const std::string& line) {
        // Never destroyed: X errors still come while the library's statics are torn down.
        static auto* seen = new std::map<std::string, long long>;
        if (seen->size() >= 64 && !seen->count(line)) seen->clear();
        const long long n = ++(*seen)[line];
        if (n == 1)
            NHelper::OutputDebugStringF(L"%S", line);
        else if (NHelper::isLoggedRepeat(n))
            NHelper::OutputDebugStringF(L"%S(the X error above has now happened %i times) \n", line, n);
    });
}

// The editor's child window of an earlier start-up, if one was made, is not needed any more.
void dropEditorChild() {
    if (g_editorChild) platform::destroyChildWindow(g_editorChild);
    g_editorChild = 0;
}

// A write of settings.xml, global0.xml or a save goes through a temporary file beside its target;
// one that a kill cut off leaves it behind. The engine's own ones (by their name pattern) in the
// folders it writes are removed at start-up, once they are old enough not to be another running
// engine's write in progress.
constexpr int kLeftoverTempAgeSeconds = 10;
void removeLeftoverWriteTemps() {
    for (const std::wstring& folder : {gameFolder, gameFolder + CONFIG_FOLDER, gameFolder + SAVEDATA_FOLDER})
        for (const std::string& name : platform::removeStaleAtomicWriteTemps(NHelper::ws2s(folder), kLeftoverTempAgeSeconds))
            NHelper::OutputDebugStringF(L"[DLL::CreateRenderWindow] removed %s%S, left by a write that was cut off \n",
                                        folder, name);
}

// True when the last component of dir is exactly "Dlls".
bool lastComponentIsDlls(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const auto slash = d.find_last_of('/');
    return (slash == std::string::npos ? d : d.substr(slash + 1)) == "Dlls";
}

// What a start decided or latched for its game, forgotten at shutdown: a host may start the
// engine again in the same process, in another game's folder. Whatever a loader latches for the
// run (its load method, say) is reset here too.
void forgetThisStart() {
    g_gameFolderDecided = false;
    gameFolder.clear();
    NHelper::resetSettingsLookup();
    txtFileSource = TXT_SOURCE_UNDECIDED;
    NHelper::resetNumberWarnings();
    g_usageApplication = false;
    g_windowTitle.clear();
    g_antialiasing = 0;
    g_icon = sf::Image();
    Services::m_userDialogFunction.clear();
    Services::windowRecreated();
    Services::forceRender();
    Services::forgetStepTimes();
    NSound::forgetLoadMethod();
    NMusic::forgetLoadMethod();
    NMovie::setLoadMethod(LOAD_METHOD_UNSET);
}

// Without an X display nothing can be shown, not even a box: the start-up says so in one line
// (the log's echo puts it on standard error too) instead of failing deep in the window library.
bool displayAvailable() {
    std::string name;
    if (platform::displayCanBeOpened(&name)) return true;
    if (name.empty())
        NHelper::OutputDebugStringF(L"ERROR. [DLL::CreateRenderWindow] no X display can be opened (DISPLAY is not "
                                    L"set): no window can be shown \n");
    else
        NHelper::OutputDebugStringF(L"ERROR. [DLL::CreateRenderWindow] the X display \"%S\" cannot be opened: no "
                                    L"window can be shown \n",
                                    name);
    return false;
}

// A start that fails leaves nothing decided behind either: the host may try again, perhaps in
// another folder. (A start refused because the engine runs changes nothing of the running one.)
class StartAttempt {
public:
    StartAttempt() = default;
    StartAttempt(const StartAttempt&) = delete;
    StartAttempt& operator=(const StartAttempt&) = delete;
    ~StartAttempt() {
        if (!m_started && !Services::SysVars()) forgetThisStart();
    }
    platform::WindowHandle done(platform::WindowHandle handle) {
        m_started = handle != 0;
        return handle;
    }

private:
    bool m_started = false;
};

bool validWindowSize(int width, int height) {
    return width > 0 && height > 0 && width <= DLL::MAX_WINDOW_SIDE && height <= DLL::MAX_WINDOW_SIDE;
}
}  // namespace

// Window context settings of every window the engine makes.
sf::ContextSettings engineContextSettings() { return windowContextSettings(); }

namespace DLL {

void SetupBugTrapExceptionHandler() {
    if (g_gameFolderDecided) return;
    startup::mark("program started, libraries loaded");
    const std::string cwd = platform::currentDirectory();
    const bool inDlls = lastComponentIsDlls(cwd);
    gameFolder = inDlls ? L"../" : L"";
    platform::installCrashHandler(cwd + (inDlls ? "/../debug.txt" : "/debug.txt"), "Orvane has encountered an error");
    NHelper::openDebugLog();
    NHelper::OutputDebugStringF(L"SetupBugTrapExceptionHandler COMPLETE. \n\n");
    g_gameFolderDecided = true;
    startup::mark("crash handler, debug log opened");
}

void beginHostStartup() {
    SetupBugTrapExceptionHandler();
    Services::installEngineContext();
    installXErrorLogging();
    g_startupBegun = true;
}

void refuseHostCall(const std::wstring& line) {
    // Before any start-up the game folder (and so the place of debug.txt) is not known yet, and
    // after CloseEngine the log is closed: then only the debugger hears of it.
    if (g_startupBegun && !NHelper::debugLogClosed())
        NHelper::OutputDebugStringN(line);
    else
        NHelper::echoToDebugger(line);
}

platform::WindowHandle CreateRenderWindow_Simple(void* instance, int) {
    StartAttempt attempt;
    SetupBugTrapExceptionHandler();
    if (!displayAvailable()) return 0;
    SettingsDocument settings;
    if (!settings.load()) return 0;
    using S = SettingsDocument::Section;
    const std::wstring title = settings.getString(S::Settings, "NovelTitle");
    const std::wstring script = settings.getString(S::Settings, "InitialScript");
    const int width = settings.getInt(S::Settings, "Width");
    const int height = settings.getInt(S::Settings, "Height");
    const std::wstring size = settings.getString(S::Settings, "ApplicationSize");
    WindowMode mode;
    if (size == L"Window")
        mode = 1;
    else if (size == L"FullScreen")
        mode = 0;
    else if (size == L"FullWindow")
        mode = 2;
    else {
        NHelper::OutputDebugStringF(L"\n(DLL::CreateRenderWindow_Simple) ERROR: ApplicationSize incorrect in %s: %s; it "
                                    L"must be exactly Window, FullScreen or FullWindow \n",
                                    NHelper::rememberedSettingsPath(), settings.whatWasFound(S::Settings, "ApplicationSize"));
        NHelper::showErrorBox("NovleConfig.xml ApplicationSize incorrect");
        return 0;
    }
    startup::mark("settings read");
    return attempt.done(CreateRenderWindow(instance, 0, width, height, title, script, L"", L"application", mode));
}

platform::WindowHandle CreateRenderWindow(void* instance, platform::WindowHandle parent, int width, int height,
                                          const std::wstring& title, const std::wstring& initialScript,
                                          const std::wstring& scriptText, const std::wstring& usage,
                                          WindowMode windowMode) {
    StartAttempt attempt;
    beginHostStartup();
    if (Services::SysVars()) {
        refuseHostCall(L"WARNING. [DLL::CreateRenderWindow] the engine is already running: call DestroyRenderWindow "
                       L"before starting it again \n");
        return 0;
    }
    if (!displayAvailable()) return 0;
    // A shutdown ended the stream preloader: this start has it again.
    NHelper::concurrentStreamLoader::instance().reopen();
    NHelper::OutputDebugStringF(L"\nDLL VERSION: %S\n", build::kEngineVersion);
    NHelper::OutputDebugStringF(L"\nDirectory: %s\n", NHelper::getModulePath());
    removeLeftoverWriteTemps();
    startup::mark("leftover write files looked for");

    std::wstring text = scriptText;
    if (text.empty()) NStream::ReadScriptFile(initialScript, text, L"the initial script");
    startup::mark("initial script read");

    g_usageApplication = usage == L"application";
    if (!g_usageApplication && usage != L"editor")
        NHelper::OutputDebugStringF(L"WARNING. [DLL::CreateRenderWindow] usage '%s' is neither \"application\" nor "
                                    L"\"editor\": editor usage \n",
                                    usage);
    readAntialiasingSetting();
    if (!validWindowSize(width, height)) {
        NHelper::OutputDebugStringF(L"\n(DLL::CreateRenderWindow) ERROR: invalid window size %ix%i (sides from 1 to "
                                    L"%i pixels) \n",
                                    width, height, MAX_WINDOW_SIDE);
        return 0;
    }

    platform::WindowHandle handle = 0;
    if (!g_usageApplication) {
        if (!createEditorWindow(instance, parent, width, height)) return 0;
        handle = Services::renderWindowHandle();
        NHelper::OutputDebugStringF(L"Engine Usage: editor \n");
    } else {
        SettingsDocument settings;
        if (!settings.load()) return 0;
        const int mode = settings.getOrAppendInt(SettingsDocument::Section::GameSettings, "sysWindowMode");
        if (mode < 0 || mode > 4) {
            NHelper::OutputDebugStringF(L"\n(DLL::CreateRenderWindow) ERROR: sysWindowMode %i is not a window mode "
                                        L"(0 to 4) \n",
                                        mode);
            return 0;
        }
        startup::mark("settings read again (antialiasing, window mode)");
        prefetchKeyboardLayouts();
        Services::createWindowFromMode(static_cast<WindowMode>(mode), width, height);
        startup::mark("window made and mapped (SFML, OpenGL context)");
        if (!Services::pRenderWindow || !Services::pRenderWindow->isOpen()) {
            NHelper::OutputDebugStringF(L"\n(DLL::CreateRenderWindow) ERROR: the render window could not be made \n");
            return 0;
        }
        handle = Services::renderWindowHandle();
        dropEditorChild();
        windowMode = static_cast<WindowMode>(mode);
        NHelper::OutputDebugStringF(L"Engine Usage: application \n");
    }
    if (!Services::pRenderWindow) return 0;
    g_engineClosed = false;
    if (!checkOpenGL()) return 0;
    startup::mark("OpenGL checked");

    g_windowTitle = title + L" -Orvane ";
    Services::pRenderWindow->setTitle(sf::String(g_windowTitle));
    Services::pRenderWindow->clear(sf::Color(0, 0, 0, 255));
    if (g_usageApplication) {
        InitNovelSettings(instance, parent, title, initialScript, text, usage, windowMode);
        Services::requestFocusAfterNextFrame();
    } else {
        Services::pRenderWindow->setActive(false);
    }
    Services::pRenderWindow->setKeyRepeatEnabled(false);
    NHelper::OutputDebugStringF(L"[DLL::CreateRenderWindow] COMPLETE\n\n");
    startup::mark("render window complete");
    return attempt.done(handle);
}

bool createEditorWindow(void*, platform::WindowHandle parent, int width, int height) {
    const platform::WindowHandle child = platform::createChildWindow(parent, width, height, "renderwindow");
    if (!child) {
        platform::MessageBoxRequest box;
        box.text = "\nERROR creating render window!";
        box.title = "\nERROR";
        platform::messageBox(box);
        return false;
    }
    // The old render window object lets go of its window before that window is destroyed.
    Services::pRenderWindow = std::make_unique<sf::RenderWindow>(static_cast<sf::WindowHandle>(child),
                                                                 windowContextSettings());
    dropEditorChild();
    g_editorChild = child;
    sf::View view = Services::pRenderWindow->getDefaultView();
    view.reset(sf::FloatRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    view.setViewport(sf::FloatRect(0, 0, 1, 1));
    Services::pRenderWindow->setView(view);
    return true;
}

bool checkOpenGL() {
    ActivateRenderWindow();
    const sf::ContextSettings s = Services::pRenderWindow->getSettings();
    NHelper::OutputDebugStringF(L"\nOpenGL VERSION: %i.%i\n", s.majorVersion, s.minorVersion);
    auto glText = [](GLenum what) {
        const char* t = reinterpret_cast<const char*>(glGetString(what));
        return std::string(t && *t ? t : "undefined");
    };
    NHelper::OutputDebugStringF(L"Renderer: %S \n", glText(GL_RENDERER));
    NHelper::OutputDebugStringF(L"GLSL version: %S \n", glText(0x8B8C /* GL_SHADING_LANGUAGE_VERSION */));
    NHelper::OutputDebugStringF(L"OpenGL depth_bits:%u, stencil_bits:%u, antialiasing_level:%u \n", s.depthBits,
                                s.stencilBits, s.antialiasingLevel);
    setLargestTextureSide(sf::Texture::getMaximumSize());
    NHelper::OutputDebugStringF(L"Max Texture size:%i \n\n", largestTextureSide());
    if (s.majorVersion < 2 || (s.majorVersion == 2 && s.minorVersion < 1)) {
        NHelper::OutputDebugStringF(
            L"\n(InitNovelSettings) ERROR: Orvane requires OpenGL Version 2.1 and up. Current version: %i.%i. \n",
            s.majorVersion, s.minorVersion);
        return false;
    }
    return true;
}

void InitNovelSettings(void* instance, platform::WindowHandle parent, const std::wstring&,
                       const std::wstring& initialScript, const std::wstring& scriptText, const std::wstring& usage,
                       WindowMode windowMode) {
    // The engine state is made once per start-up, on the window CreateRenderWindow made.
    if (!Services::pRenderWindow || g_engineClosed) {
        refuseHostCall(L"WARNING. [DLL::InitNovelSettings] no render window: call CreateRenderWindow first \n");
        return;
    }
    if (Services::SysVars()) {
        refuseHostCall(L"WARNING. [DLL::InitNovelSettings] the engine is already running: call DestroyRenderWindow "
                       L"and CreateRenderWindow before starting it again \n");
        return;
    }
    // The usage is the window's: a child window in a host stays in editor usage, whatever was passed.
    const bool application = g_usageApplication;
    if ((usage == L"application") != application)
        NHelper::OutputDebugStringF(L"WARNING. [DLL::InitNovelSettings] usage '%s' differs from the usage of the "
                                    L"render window (%s): the window's usage holds \n",
                                    usage, application ? L"application" : L"editor");
    Services::installEngineContext();
    ActivateRenderWindow();
    Services::pTexturePool = std::make_unique<ResourcePool<Texture>>();
    Services::pFontPool = std::make_unique<ResourcePool<Font>>();
    Services::pNParser = std::make_unique<NParser>(initialScript, scriptText);
    ORV_ASSERT(Services::NParser() != nullptr);
    startup::mark("pools and parser made");
    Services::InitNovelState(application);
    startup::mark("novel state (command table, alias document, global variables, camera)");
    ORV_ASSERT(Services::pNCommands != nullptr);
    ORV_ASSERT(Services::SysVars() != nullptr);

    NovelState& state = *Services::SysVars();
    state.m_hwndParent = parent;
    state.m_hInstance = instance;
    state.m_hwndRender = Services::renderWindowHandle();
    state.m_windowMode = windowMode;
    state.m_title = g_windowTitle;
    state.m_debugOutput = true;
    state.m_gameOver = false;
    state.m_application = application;
    state.m_gameMode = application;

    loadNovelSettings();
    startup::mark("settings written back, icon");
    NHelper::OutputDebugStringF(L"[DLL::InitNovelSettings] COMPLETE\n");
    doesEngKeyboardExist();
    NHelper::openIme();
    startup::mark("keyboard layouts");
    if (application)
        if (auto cur = Services::getCurParser()) cur->ReadScript(-1);
    startup::mark("first script lines read (their pictures loaded)");
}

void loadNovelSettings() {
    SettingsDocument settings;
    if (!settings.load()) return;
    using S = SettingsDocument::Section;
    NovelState* state = Services::SysVars();
    if (state) state->m_msgboxScript = settings.getString(S::Settings, "MsgboxScript");
    // A missing disableDebugLog is written back, empty; a document that has it is the one on disk
    // already, and writing it again (flushed to the disk) would only hold up the first frame.
    const bool hadDisableDebugLog = settings.has(S::Settings, "disableDebugLog");
    if (settings.getOrAppendBool(S::Settings, "disableDebugLog")) NHelper::OutputDebugStringN(NHelper::CLOSE_DEBUG_LOG);
    if (!hadDisableDebugLog) settings.save();
    const std::wstring icon = settings.getOrAppendString(S::Settings, "Icon");
    if (icon.empty() || !Services::pTexturePool || !Services::pRenderWindow) return;
    std::shared_ptr<Texture> tex;
    if (!Services::pTexturePool->getNewResource(tex, L"Images/" + icon, false)) {
        NHelper::OutputDebugStringF(L"ERROR. icon does not exist:%s \n", L"Images/" + icon);
        return;
    }
    g_icon = tex->m_texture.copyToImage();
    applyWindowIcon();
}

void applyWindowIcon() {
    if (!Services::pRenderWindow || g_icon.getSize().x == 0 || g_icon.getSize().y == 0) return;
    Services::pRenderWindow->setIcon(g_icon.getSize().x, g_icon.getSize().y, g_icon.getPixelsPtr());
}

}  // namespace DLL

void CloseEngine() {
    if (!Services::pRenderWindow) {
        NHelper::echoToDebugger("[CloseEngine] CALLED DESPITE RENDERWINDOW==NULLPTR \n");
        return;
    }
    if (g_engineClosed) {
        NHelper::echoToDebugger("[CloseEngine] CALLED AGAIN: the engine is already closed \n");
        return;
    }
    NHelper::OutputDebugStringF(L"\nCloseEngine \n");
    Services::m_deferredFunctions.clear();
    ActivateRenderWindow();
    if (Services::pNParser)
        if (auto main = Services::getMainParser()) main->SaveCurReadlineTracker();
    Services::pNParser.reset();
    Services::pNCommands.reset();
    Services::m_NovelStates.clear();
    if (Services::pTexturePool) Services::pTexturePool->releaseAllResources();
    if (Services::pFontPool) Services::pFontPool->releaseAllResources();
    NShader::releaseAll();
    NHelper::concurrentStreamLoader::instance().close();
    // Still logged: the screen's own mode comes back (a full-screen window at a changed
    // resolution goes) before the log is closed.
    windowmode::restoreScreenResolution();
    NHelper::OutputDebugStringN(NHelper::CLOSE_DEBUG_LOG);
    if (Services::pRenderWindow->isOpen()) Services::pRenderWindow->setActive(false);
    forgetThisStart();
    g_engineClosed = true;
    NHelper::echoToDebugger("[CloseEngine] COMPLETE \n");
}

}  // namespace orv

namespace orv {

void Services::SetEngineResolution(int width, int height) {
    NovelState* state = SysVars();
    if (state && state->m_application) {
        NHelper::echoToDebugger(
            "\nERROR: (Services::SetEngineResolution) BEING CALLED BY APPLICATION (should only be called by editor) \n");
        return;
    }
    if (!pRenderWindow) {
        DLL::refuseHostCall(L"WARNING. [Services::SetEngineResolution] called without a render window \n");
        return;
    }
    if (!validWindowSize(width, height)) {
        NHelper::OutputDebugStringF(L"WARNING. [Services::SetEngineResolution] %ix%i is not a resolution (sides from 1 "
                                    L"to %i pixels): the view is kept \n",
                                    width, height, DLL::MAX_WINDOW_SIDE);
        return;
    }
    NHelper::OutputDebugStringF(L"[Services::SetEngineResolution] changing resolution to width:%i height:%i \n", width,
                                height);
    ActivateRenderWindow();
    sf::View view = pRenderWindow->getView();
    view.reset(sf::FloatRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    view.setViewport(sf::FloatRect(0, 0, 1, 1));
    pRenderWindow->setView(view);
    ActivateRenderWindow();
}

}  // namespace orv
