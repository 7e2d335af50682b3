// The window's events: close, resize, focus, and the road from keys and clicks to triggers.
#include <SFML/Window/Event.hpp>
#include <SFML/Window/Mouse.hpp>

#include "CmdHandlers.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"

namespace orv {

namespace {
bool g_handlingEvents = false;
sf::Event g_lastEvent{};
// Whether the window has the keyboard focus, kept from the focus events so that no step has to
// ask the X server; -1 until it is first asked (and after the window is made anew).
int g_focus = -1;
const sf::RenderWindow* g_focusWindowOf = nullptr;
}  // namespace

void Services::HandleEvents() {
    if (g_handlingEvents)
        NHelper::OutputDebugStringF(L"WARNING!!!! HANDLE_EVENTS CALLED AGAIN WHILST PREVIOUSLY HANDLE_EVENTS NOT FINISHED \n");
    g_handlingEvents = true;
    if (!pRenderWindow || !pRenderWindow->isOpen()) {
        NHelper::OutputDebugStringF(L"ERROR. pRENDERWINDOW NOT OPEN \n");
        g_handlingEvents = false;
        return;
    }
    try {
        while (pRenderWindow && pRenderWindow->pollEvent(g_lastEvent)) {
            ActivateRenderWindow();
            NovelState* state = SysVars();
            if (!state) break;
            const sf::Event& ev = g_lastEvent;
            switch (ev.type) {
                case sf::Event::Closed: {
                    NHelper::OutputDebugStringF(L"\nSF::EVENT::CLOSED \n");
                    if (!state->m_application) break;
                    const VariableMap& vars = state->m_variables.get();
                    auto it = vars.find(Msg_endGame);
                    const bool alreadyUp = state->m_msgboxInUse == Msg_endGame && it != vars.end() && it->second == L"1";
                    if (!alreadyUp) {
                        VariableMap updated = vars;
                        updated[L"ov_msg_str"] = pNCommands ? pNCommands->getString(Msg_endGame) : std::wstring();
                        state->m_variables.set(std::move(updated), false);
                        ExecuteMessageBox({Msg_endGame});
                    }
                    break;
                }
                case sf::Event::Resized: {
                    NHelper::OutputDebugStringF(L"SF::EVENT::RESIZED new-width:%i new-height:%i \n", ev.size.width,
                                                ev.size.height);
                    const sf::Vector2f view = pRenderWindow->getView().getSize();
                    NHelper::OutputDebugStringF(L"SF::EVENT::RESIZED view-width:%i view-height:%i \n",
                                                static_cast<int>(view.x), static_cast<int>(view.y));
                    [[fallthrough]];
                }
                default:
                    if (ev.type != sf::Event::Resized)
                        NHelper::OutputDebugStringF(L"SF::EVENT DEFAULT triggered. event type:%i \n",
                                                    static_cast<int>(ev.type));
                    if (hasInputFocus()) {
                        if (state->m_gameMode) UpdateKeyboard(ev);
                        UpdatePointer(ev);
                    }
                    break;
                case sf::Event::LostFocus:
                    NHelper::OutputDebugStringF(L"SF::EVENT::LOSTFOCUS \n");
                    g_focus = 0;
                    break;
                case sf::Event::GainedFocus:
                    NHelper::OutputDebugStringF(L"SF::EVENT::GAINEDFOCUS \n");
                    g_focus = 1;
                    break;
                case sf::Event::MouseMoved: break;
            }
        }
    } catch (const std::runtime_error& e) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) RUNTIME ERROR!!:%S \n", e.what());
    } catch (const std::exception& e) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) ERROR!!:%S \n", e.what());
    } catch (...) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) CAGUHT UNKNOWN!! \n");
    }
    if (g_lastEvent.type == sf::Event::MouseMoved) UpdatePointer(g_lastEvent);
    g_handlingEvents = false;
}

bool Services::hasInputFocus() {
    NovelState* state = SysVars();
    if (state && !state->m_application) return true;
    if (!pRenderWindow) return false;
    if (g_focus < 0 || g_focusWindowOf != pRenderWindow.get()) {
        g_focusWindowOf = pRenderWindow.get();
        g_focus = pRenderWindow->hasFocus() ? 1 : 0;
    }
    return g_focus == 1;
}

void Services::windowRecreated() { g_focus = -1; }

sf::Vector2f Services::getMouseViewPosition() {
    if (!pRenderWindow) return {};
    return pRenderWindow->mapPixelToCoords(sf::Mouse::getPosition(*pRenderWindow));
}

void Services::queueTriggerFunction(const std::wstring& commandLine) {
    pushDeferredFunction([commandLine] { TriggerParseExec(commandLine); });
}

void TriggerParseExec(const std::wstring& commandLine) {
    auto cur = Services::getCurParser();
    if (!cur) return;
    TokenList tokens = NHelper::tokenize(commandLine);
    cur->ParseTokens(commandLine, tokens, true);
}

void Services::runSaveSlotBoxAnswer(const std::wstring& box) {
    static bool told = false;
    if (told) return;
    told = true;
    NHelper::OutputDebugStringF(L"WARNING. (runMsgboxResult) %s was answered, but save-slot buttons are not "
                                L"available in this build \n",
                                box);
}

void UpdateKeyboard(const sf::Event&) {
    static bool told = false;
    if (told) return;
    told = true;
    NHelper::OutputDebugStringF(L"WARNING. [UpdateKeyboard] key triggers and text input are not available in this build \n");
}

void Services::UpdatePointer(const sf::Event& event) {
    if (event.type == sf::Event::MouseMoved) return;
    static bool told = false;
    if (told) return;
    told = true;
    NHelper::OutputDebugStringF(L"WARNING. [Services::UpdatePointer] mouse triggers are not available in this build \n");
}

}  // namespace orv
