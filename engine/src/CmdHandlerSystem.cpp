// System commands: the window mode and the message-box mechanism.
#include <SFML/OpenGL.hpp>

#include "CmdHandlers.h"
#include "NWindow.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "SettingsDocument.h"

namespace orv {

sf::ContextSettings engineContextSettings();

namespace {
// The full-screen mode closest to width x height; later modes win ties.
sf::VideoMode closestFullscreenMode(unsigned width, unsigned height) {
    const std::vector<sf::VideoMode>& modes = sf::VideoMode::getFullscreenModes();
    if (modes.empty()) return sf::VideoMode::getDesktopMode();
    sf::VideoMode best = modes.front();
    for (const sf::VideoMode& m : modes) {
        const long bw = std::labs(static_cast<long>(best.width) - static_cast<long>(width));
        const long bh = std::labs(static_cast<long>(best.height) - static_cast<long>(height));
        const long mw = std::labs(static_cast<long>(m.width) - static_cast<long>(width));
        const long mh = std::labs(static_cast<long>(m.height) - static_cast<long>(height));
        if (bw >= mw && bh >= mh) best = m;
    }
    return best;
}

void letterbox(sf::RenderWindow& window, unsigned width, unsigned height) {
    const float ww = static_cast<float>(window.getSize().x), wh = static_cast<float>(window.getSize().y);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float s = std::min(ww / w, wh / h);
    const float dx = ww - w * s, dy = wh - h * s;
    sf::View view = window.getView();
    view.reset(sf::FloatRect(0, 0, w, h));
    view.setViewport(sf::FloatRect(dx * 0.5f / ww, dy * 0.5f / wh, w * s / ww, h * s / wh));
    window.setView(view);
}

void wholeWindowView(sf::RenderWindow& window, unsigned width, unsigned height) {
    sf::View view = window.getView();
    view.reset(sf::FloatRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
    view.setViewport(sf::FloatRect(0, 0, 1, 1));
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
    if (tokens.size() < 2 || !NHelper::isNumber(tokens[1])) return;
    const auto parsed = NHelper::toInt(tokens[1]);
    if (!parsed || *parsed < 0 || *parsed > 4) return;
    const WindowMode mode = static_cast<WindowMode>(*parsed);
    if (state && mode == state->m_windowMode) return;
    if (state) {
        SettingsDocument settings;
        if (!settings.load()) return;
        settings.setInt(SettingsDocument::Section::GameSettings, "sysWindowMode", mode);
        settings.save();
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
    sf::VideoMode video;
    sf::Uint32 style;
    switch (mode) {
        case 1:
            video = sf::VideoMode(width, height, 32);
            style = sf::Style::Titlebar | sf::Style::Close;
            break;
        case 0:
        case 2:
            video = sf::VideoMode::getDesktopMode();
            style = sf::Style::None;
            break;
        default:
            video = closestFullscreenMode(width, height);
            style = sf::Style::Fullscreen;
            break;
    }
    const sf::String title(state ? state->m_title : std::wstring());
    if (pRenderWindow)
        pRenderWindow->create(video, title, style, engineContextSettings());
    else
        pRenderWindow = std::make_unique<sf::RenderWindow>(video, title, style, engineContextSettings());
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

void ExecuteMessageBox(const TokenList& tokens) {
    if (tokens.empty()) return;
    NovelState* state = Services::SysVars();
    if (!state) return;
    const std::wstring& name = tokens[0];
    if (!Services::MsgboxScriptExists()) {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteMessageBox] MSGBOX DOES NOT EXIST. CONTINUE. \n");
        state->m_msgboxInUse = name;
        VariableMap vars = state->m_variables.get();
        vars[name] = L"1";
        state->m_variables.set(std::move(vars), false);
        return;
    }
    auto cur = Services::getCurParser();
    if (cur && cur->getScriptName() == state->m_msgboxScript) {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteMessageBox] MSGBOX SCRIPT ALREADY RUNNING. return. \n");
        return;
    }
    state->m_msgboxInUse = name;
    VariableMap vars = state->m_variables.get();
    vars[name] = L"-1";
    state->m_variables.set(std::move(vars), false);
    const std::wstring script = state->m_msgboxScript;
    Services::pushDeferredFunction([script] { ExecuteScript({L"script", script}, scripttype::MSGBOX); });
}

}  // namespace orv
