// The screen command: the render window in one of the five window modes, placed on the primary
// monitor, with the logical resolution shown whole or letterboxed.
#include <algorithm>
#include <cstdlib>

#include <SFML/OpenGL.hpp>

#include "CmdHandlers.h"
#include "NWindow.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "SettingsDocument.h"
#include "WindowModes.h"

namespace orv {

sf::ContextSettings engineContextSettings();

namespace windowmode {

sf::VideoMode closestFullscreenMode(const std::vector<sf::VideoMode>& modes, unsigned width, unsigned height,
                                    unsigned bitsPerPixel) {
    // The system lists every size once per colour depth; another depth is no other size.
    const bool anyOfDepth = std::any_of(modes.begin(), modes.end(),
                                        [&](const sf::VideoMode& m) { return m.bitsPerPixel == bitsPerPixel; });
    const sf::VideoMode* best = nullptr;
    for (const sf::VideoMode& m : modes) {
        if (anyOfDepth && m.bitsPerPixel != bitsPerPixel) continue;
        if (!best) {
            best = &m;
            continue;
        }
        const long bw = std::labs(static_cast<long>(best->width) - static_cast<long>(width));
        const long bh = std::labs(static_cast<long>(best->height) - static_cast<long>(height));
        const long mw = std::labs(static_cast<long>(m.width) - static_cast<long>(width));
        const long mh = std::labs(static_cast<long>(m.height) - static_cast<long>(height));
        if (bw >= mw && bh >= mh) best = &m;
    }
    return best ? *best : sf::VideoMode::getDesktopMode();
}

sf::FloatRect letterboxViewport(sf::Vector2u window, unsigned width, unsigned height) {
    const float ww = static_cast<float>(window.x), wh = static_cast<float>(window.y);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float s = std::min(ww / w, wh / h);
    const float dx = ww - w * s, dy = wh - h * s;
    return sf::FloatRect(dx * 0.5f / ww, dy * 0.5f / wh, w * s / ww, h * s / wh);
}

sf::Vector2i windowPosition(int mode, const platform::ScreenRect& monitor, unsigned width, unsigned height) {
    if (mode != 1) return {monitor.x, monitor.y};
    const long dx = (static_cast<long>(monitor.width) - static_cast<long>(width)) / 2;
    const long dy = (static_cast<long>(monitor.height) - static_cast<long>(height)) / 2;
    // A window larger than the monitor keeps its title bar and left edge on it.
    return {monitor.x + static_cast<int>(std::max(0L, dx)), monitor.y + static_cast<int>(std::max(0L, dy))};
}

namespace {
// The window is full screen at a resolution of its own (modes 3 and 4).
bool g_resolutionChanged = false;
}  // namespace

void restoreScreenResolution() {
    if (!g_resolutionChanged || !Services::pRenderWindow) return;
    // The windowing library puts the screen's mode back when the full-screen window goes.
    Services::pRenderWindow->close();
    g_resolutionChanged = false;
    NHelper::OutputDebugStringF(L"[Services::SetWindowMode] the screen resolution is restored \n");
}

void setResolutionChanged(bool changed) { g_resolutionChanged = changed; }

}  // namespace windowmode

namespace {
void wholeWindowView(sf::RenderWindow& window, unsigned width, unsigned height) {
    sf::View view = window.getView();
    view.reset(sf::FloatRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    view.setViewport(sf::FloatRect(0, 0, 1, 1));
    window.setView(view);
}

void letterbox(sf::RenderWindow& window, unsigned width, unsigned height) {
    sf::View view = window.getView();
    view.reset(sf::FloatRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    view.setViewport(windowmode::letterboxViewport(window.getSize(), width, height));
    window.setView(view);
}
}  // namespace

void Services::createWindowFromMode(WindowMode mode, int width, int height) {
    SetWindowMode({L"screen", std::to_wstring(mode)}, width > 0 ? static_cast<unsigned>(width) : 0u,
                  height > 0 ? static_cast<unsigned>(height) : 0u);
}

void Services::SetWindowMode(const TokenList& tokens, unsigned width, unsigned height) {
    NovelState* state = SysVars();
    if (state && !state->m_application) return;
    if (tokens.size() < 2) return;
    const auto parsed = NHelper::isNumberQuiet(tokens[1]) ? NHelper::toInt(tokens[1]) : std::nullopt;
    if (!parsed || *parsed < 0 || *parsed > 4 || tokens[1].find(L'.') != std::wstring::npos) {
        NHelper::OutputDebugStringF(L"WARNING. [Services::SetWindowMode] '%s' is not a window mode (0 full screen, 1 "
                                    L"window, 2 full window, 3 and 4 the same at a changed resolution): the window "
                                    L"stays%s \n",
                                    tokens[1], NHelper::scriptPlace());
        return;
    }
    const WindowMode mode = static_cast<WindowMode>(*parsed);
    if (state && mode == state->m_windowMode) return;
    if (state) {
        // The mode is the player's setting: it is changed only together with the document, so
        // that the next start opens the window the player chose.
        SettingsDocument settings;
        if (!settings.load()) {
            NHelper::OutputDebugStringF(L"WARNING. [Services::SetWindowMode] the settings document cannot be read: the "
                                        L"window stays in mode %i%s \n",
                                        state->m_windowMode, NHelper::scriptPlace());
            return;
        }
        settings.setInt(SettingsDocument::Section::GameSettings, "sysWindowMode", mode);
        if (!settings.save()) {
            NHelper::OutputDebugStringF(L"WARNING. [Services::SetWindowMode] sysWindowMode %i cannot be written to %s: the "
                                        L"window stays in mode %i%s \n",
                                        mode, NHelper::rememberedSettingsPath(), state->m_windowMode,
                                        NHelper::scriptPlace());
            return;
        }
    }
    if (width == 0 || height == 0) {
        if (pRenderWindow) {
            const sf::Vector2f view = pRenderWindow->getView().getSize();
            if (width == 0) width = static_cast<unsigned>(view.x);
            if (height == 0) height = static_cast<unsigned>(view.y);
        }
    }
    if (width == 0 || height == 0 || width > static_cast<unsigned>(DLL::MAX_WINDOW_SIDE) ||
        height > static_cast<unsigned>(DLL::MAX_WINDOW_SIDE)) {
        NHelper::OutputDebugStringF(L"[Services::SetWindowMode] ERROR: no window of %ux%u pixels can be made \n", width,
                                    height);
        return;
    }
    if (pRenderWindow) ActivateRenderWindow();

    static const wchar_t* const kLines[] = {
        L"[Services::SetWindowMode] configuring window as: Fullscreen mode \n",
        L"[Services::SetWindowMode] configuring window as: Window mode \n",
        L"[Services::SetWindowMode] configuring window as: FullWindow mode \n",
        L"[Services::SetWindowMode] configuring window as: Fullscreen mode (CHANGE RES) \n",
        L"[Services::SetWindowMode] configuring window as: FullWindow mode (CHANGE RES) \n",
    };
    NHelper::OutputDebugStringF(kLines[mode]);
    // The windowing library places a new window by the size of the whole screen (and centres it
    // vertically by the screen's width): the engine places it on the primary monitor itself. The
    // desktop mode spans every monitor; the borderless modes take the primary monitor's size.
    const sf::VideoMode desktop = sf::VideoMode::getDesktopMode();
    platform::ScreenRect monitor;
    const bool placed = mode <= 2 && platform::primaryMonitor(monitor) && monitor.width > 0 && monitor.height > 0;
    sf::VideoMode video;
    sf::Uint32 style;
    switch (mode) {
        case 1:
            video = sf::VideoMode(width, height, 32);
            style = sf::Style::Titlebar | sf::Style::Close;
            break;
        case 0:
        case 2:
            video = placed ? sf::VideoMode(monitor.width, monitor.height, desktop.bitsPerPixel) : desktop;
            style = sf::Style::None;
            break;
        default:
            video = windowmode::closestFullscreenMode(sf::VideoMode::getFullscreenModes(), width, height,
                                                      desktop.bitsPerPixel);
            style = sf::Style::Fullscreen;
            break;
    }
    const std::wstring title = state ? state->m_title : std::wstring();
    const sf::ContextSettings context = engineContextSettings();
    // The windowing library would open a window of its own where it does not belong, and wait
    // for as long as that place is off the screen: the windowed modes get a window made here, on
    // the primary monitor, that the library draws into. Full screen at a changed resolution is
    // the library's own window (it puts the old resolution back when that window goes).
    platform::WindowHandle own = 0;
    if (placed) {
        const sf::Vector2i at = windowmode::windowPosition(mode, monitor, video.width, video.height);
        platform::TopLevelWindowRequest request;
        request.rect = {at.x, at.y, video.width, video.height};
        request.decorated = mode == 1;
        request.antialiasing = context.antialiasingLevel;
        request.title = NHelper::ws2s(title);
        own = platform::createTopLevelWindow(request);
        if (own)
            NHelper::OutputDebugStringF(L"[Services::SetWindowMode] window of %ux%u at (%i, %i) on the primary monitor "
                                        L"%ux%u at (%i, %i) \n",
                                        video.width, video.height, at.x, at.y, monitor.width, monitor.height, monitor.x,
                                        monitor.y);
    }
    if (own && pRenderWindow)
        pRenderWindow->create(static_cast<sf::WindowHandle>(own), context);
    else if (own)
        pRenderWindow = std::make_unique<sf::RenderWindow>(static_cast<sf::WindowHandle>(own), context);
    else if (pRenderWindow)
        pRenderWindow->create(video, sf::String(title), style, context);
    else
        pRenderWindow = std::make_unique<sf::RenderWindow>(video, sf::String(title), style, context);
    windowmode::setResolutionChanged(mode >= 3);
    // The window made for the previous mode goes once the library has let go of it.
    static platform::WindowHandle ownWindow = 0;
    if (ownWindow) platform::destroyTopLevelWindow(ownWindow);
    ownWindow = own;
    // A new window starts with the windowing defaults: it takes the engine's own settings again
    // (no key repeat: a held key is one press; the game's icon).
    pRenderWindow->setKeyRepeatEnabled(false);
    DLL::applyWindowIcon();
    windowRecreated();
    forceRender();
    if (mode == 0 || mode == 3) wholeWindowView(*pRenderWindow, width, height);
    if (mode == 2 || mode == 4) letterbox(*pRenderWindow, width, height);
    glFlush();
    ActivateRenderWindow();
    if (state) {
        state->m_windowMode = mode;
        state->m_hwndRender = renderWindowHandle();
        pRenderWindow->setTitle(sf::String(state->m_title));
    }
}

}  // namespace orv
