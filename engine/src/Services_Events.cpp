// The window's events: close, resize, focus, and the road from keys and clicks to triggers, text
// input and the backlog's wheel scrolling.
#include <SFML/Window/Event.hpp>
#include <SFML/Window/Mouse.hpp>

#include <optional>

#include "CmdHandlers.h"
#include "EntityControls.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Pointer.h"
#include "Services.h"
#include "entities/NBacklog.h"

namespace orv {

namespace {
bool g_handlingEvents = false;
sf::Event g_lastEvent{};
// Whether the window has the keyboard focus, kept from the focus events so that no step has to
// ask the X server; -1 until it is first asked (and after the window is made anew).
int g_focus = -1;
const sf::RenderWindow* g_focusWindowOf = nullptr;

// The engine's own code of a mouse trigger name, -1 when the name is not one.
int mouseCode(const NovelState& state, const std::wstring& name) {
    auto it = state.m_mouseNames.find(name);
    return it == state.m_mouseNames.end() ? -1 : it->second;
}

void queueExecTrigger(int code, bool mouse) {
    Services::pushDeferredFunction([code, mouse] { Services::ExecTrigger(code, mouse); });
}

bool parserWaitsFor(const std::shared_ptr<Parser>& parser, ParserState waitState) {
    return parser && parser->getParserState() == waitState;
}

// Characters text input never appends: the C0 and C1 controls, DEL, surrogate halves and values
// outside Unicode (Enter and Backspace are handled before this test).
bool isUnprintable(sf::Uint32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

// The current text area, when it is one that input can act on.
TextAreaControl* currentTextArea(NovelState& state, std::shared_ptr<NEntity>* entityOut = nullptr) {
    auto entity = state.m_registry.getEntityWithName(state.getCurTextboxName());
    if (!entity || entity->getNType() != ntype::TEXTBOX) return nullptr;
    if (entityOut) *entityOut = entity;
    return controlOf<TextAreaControl>(entity);
}

// The vertical wheel's notches. SFML reports each notch twice (the old MouseWheelMoved event and
// MouseWheelScrolled); only the second is read, so one notch acts once. Horizontal scrolling is
// not a wheel notch.
bool wheelNotch(const sf::Event& event, float& delta) {
    if (event.type != sf::Event::MouseWheelScrolled || event.mouseWheelScroll.wheel != sf::Mouse::VerticalWheel)
        return false;
    delta = event.mouseWheelScroll.delta;
    return true;
}

void wheelTurned(NovelState& state, bool down) {
    NHelper::OutputDebugStringF(down ? L"\nINPUT MOUSE HWEEL::DOWN \n" : L"\nINPUT MOUSE HWEEL::UP \n");
    if (state.m_backlogShown.get(true)) {
        std::shared_ptr<NBacklog> backlog = state.m_registry.backlog;
        const std::string direction = down ? "down" : "up";
        Services::pushDeferredFunction([backlog, direction] {
            if (auto* control = controlOf<BacklogControl>(backlog.get())) control->scroll(direction, true);
        });
        return;
    }
    const std::wstring name = down ? L"wheel.down" : L"wheel.up";
    if (Services::triggerExistsByName(name, true)) queueExecTrigger(mouseCode(state, name), true);
}

// Ends a wait for a movie that the player may end.
bool endUserMovieWait(const std::shared_ptr<Parser>& cur) {
    if (!parserWaitsFor(cur, WAIT_MOVIEFIN_USERCANEND)) return false;
    NHelper::OutputDebugStringF(L"UpdateMouse::END MOVIE \n");
    cur->setParserState(PARSE_CONT);
    return true;
}

void queueMouseTriggerIfBound(NovelState& state, const std::wstring& name) {
    if (Services::triggerExistsByName(name, true)) queueExecTrigger(mouseCode(state, name), true);
}
}  // namespace

// ---- the event pump ----------------------------------------------------------------------------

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
            if (!SysVars()) break;
            handleWindowEvent(g_lastEvent);
        }
        // A window the engine made itself hears its close requests on the engine's own connection.
        if (pRenderWindow && SysVars() && platform::takeCloseRequest(renderWindowHandle())) {
            sf::Event closed{};
            closed.type = sf::Event::Closed;
            handleWindowEvent(closed);
        }
    } catch (const std::runtime_error& e) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) RUNTIME ERROR!!:%S \n", e.what());
    } catch (const std::exception& e) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) ERROR!!:%S \n", e.what());
    } catch (...) {
        NHelper::OutputDebugStringF(L"\nERROR: (HandleEvents) CAGUHT UNKNOWN!! \n");
    }
    // The pointer keeps acting on its last position (the editor's image follows it, a grabbed
    // slider stays with it) for as long as the newest event is a move.
    if (g_lastEvent.type == sf::Event::MouseMoved && SysVars()) UpdatePointer(g_lastEvent);
    g_handlingEvents = false;
}

void Services::handleWindowEvent(const sf::Event& ev) {
    NovelState* state = SysVars();
    if (!state) return;
    // A new size shows the scene anew (exposure is watched by the frame loop itself).
    if (ev.type == sf::Event::Resized) forceRender();
    switch (ev.type) {
        case sf::Event::Closed: {
            NHelper::OutputDebugStringF(L"\nSF::EVENT::CLOSED \n");
            if (!state->m_application) break;
            // The end-game box is up from the moment it is opened until it is answered: a second
            // close request meanwhile must not open a second box.
            if (state->m_msgboxInUse == Msg_endGame) break;
            // Another box waits for its answer: its text stays, and the close request is refused.
            if (messageBoxWaits()) {
                ExecuteMessageBox({Msg_endGame});
                break;
            }
            VariableMap updated = state->m_variables.get(true);
            updated[L"ov_msg_str"] = pNCommands ? pNCommands->getString(Msg_endGame) : std::wstring();
            state->m_variables.set(std::move(updated), false);
            ExecuteMessageBox({Msg_endGame});
            break;
        }
        case sf::Event::LostFocus:
            NHelper::OutputDebugStringF(L"SF::EVENT::LOSTFOCUS \n");
            g_focus = 0;
            break;
        case sf::Event::GainedFocus:
            NHelper::OutputDebugStringF(L"SF::EVENT::GAINEDFOCUS \n");
            g_focus = 1;
            break;
        case sf::Event::MouseMoved: break;  // moves are coalesced: the pump acts on the last one
        case sf::Event::Resized: {
            NHelper::OutputDebugStringF(L"SF::EVENT::RESIZED new-width:%i new-height:%i \n", ev.size.width,
                                        ev.size.height);
            const sf::Vector2f view = pRenderWindow ? pRenderWindow->getView().getSize() : sf::Vector2f();
            NHelper::OutputDebugStringF(L"SF::EVENT::RESIZED view-width:%i view-height:%i \n", static_cast<int>(view.x),
                                        static_cast<int>(view.y));
            [[fallthrough]];
        }
        default:
            NHelper::OutputDebugStringF(L"SF::EVENT DEFAULT triggered. event type:%i \n", static_cast<int>(ev.type));
            if (hasInputFocus()) {
                if (state->m_gameMode) UpdateKeyboard(ev);
                if (SysVars()) UpdatePointer(ev);
            }
            break;
    }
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

namespace {
std::optional<sf::Vector2i> g_pointerOverride;
}  // namespace

void Services::setPointerOverride(std::optional<sf::Vector2i> pixel) { g_pointerOverride = pixel; }

sf::Vector2f Services::getMouseViewPosition() {
    if (!pRenderWindow) return {};
    return pRenderWindow->mapPixelToCoords(g_pointerOverride ? *g_pointerOverride
                                                             : sf::Mouse::getPosition(*pRenderWindow));
}

bool Services::isMouseInRect(const sf::FloatRect& rect) { return rect.contains(getMouseViewPosition()); }

// ---- keyboard ------------------------------------------------------------------------------------

void UpdateKeyboard(const sf::Event& ev) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    if (ev.type == sf::Event::TextEntered) {
        NHelper::OutputDebugStringF(L"sf::Event::TextEntered\n");
        const sf::Uint32 c = ev.text.unicode;
        if (parserWaitsFor(cur, WAIT_TEXTINPUT)) {
            if (c == 13) {
                NHelper::OutputDebugStringF(L"UpdateKeyboard::END TEXT INPUT \n");
                cur->setParserState(PARSE_CONT);
            } else if (c == 8) {
                if (TextAreaControl* area = currentTextArea(*state); area && area->hasTextState()) area->eraseLastLetter();
            } else if (isUnprintable(c)) {
                NHelper::OutputDebugStringF(L"[UpdateKeyboard] text input: control character %i is not text \n", c);
            } else {
                ExecuteLine({}, std::wstring(L"-\"") + static_cast<wchar_t>(c), false);
            }
        }
        // An input method turns the space bar into the ideographic space: it still is the space key.
        if (c == 0x3000 && Services::triggerExists(sf::Keyboard::Space, false)) queueExecTrigger(sf::Keyboard::Space, false);
        return;
    }
    if (ev.type == sf::Event::KeyPressed) {
        NHelper::OutputDebugStringF(L"sf::Event::KeyPressed\n");
        if (parserWaitsFor(cur, WAIT_TEXTINPUT)) return;
        const int code = static_cast<int>(ev.key.code);
        if (Services::triggerExists(code, false))
            queueExecTrigger(code, false);
        else
            NHelper::OutputDebugStringF(L"INPUT KEYBOARD::DEFAULT(code:%i) has no trigger\n", code);
    }
}

// ---- mouse ---------------------------------------------------------------------------------------

void Services::UpdatePointer(const sf::Event& event) {
    NovelState* state = SysVars();
    if (!state) return;
    if (state->m_gameMode)
        UpdateMouse(event);
    else
        ManipulateEntity(event);
}

void UpdateMouse(const sf::Event& ev) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    float delta = 0;
    if (wheelNotch(ev, delta)) {
        if (delta <= -1)
            wheelTurned(*state, true);
        else if (delta >= 1)
            wheelTurned(*state, false);
        return;
    }
    switch (ev.type) {
        case sf::Event::MouseButtonPressed:
            switch (ev.mouseButton.button) {
                case sf::Mouse::Right:
                    NHelper::OutputDebugStringF(L"\nINPUT MOUSE CLICK::RIGHT \n");
                    if (endUserMovieWait(cur)) return;
                    if (TestIfButtonTouchedOrClickExecuted(2, L"right.click")) return;
                    queueMouseTriggerIfBound(*state, L"r.click");
                    return;
                case sf::Mouse::Left:
                    NHelper::OutputDebugStringF(L"\nINPUT MOUSE CLICK::LEFT \n");
                    if (TestIfButtonTouchedOrClickExecuted(2, L"left.click")) return;
                    endUserMovieWait(cur);
                    queueMouseTriggerIfBound(*state, L"l.click");
                    return;
                case sf::Mouse::Middle:
                    // Queued unbound as well: the trigger run logs that nothing is bound.
                    NHelper::OutputDebugStringF(L"\nINPUT MOUSE CLICK::WHEEL \n");
                    queueExecTrigger(mouseCode(*state, L"wheel.click"), true);
                    return;
                default: return;
            }
        case sf::Event::MouseButtonReleased:
            if (state->m_sliderGrab.grabbing) {
                NHelper::OutputDebugStringF(L"released trackbar \n");
                if (auto* slider = controlOf<SliderControl>(state->m_sliderGrab.slider)) slider->endDrag();
                state->m_sliderGrab.grabbing = false;
                state->m_sliderGrab.slider.reset();
            }
            return;
        case sf::Event::MouseMoved:
            if (state->m_sliderGrab.grabbing)
                if (auto* slider = controlOf<SliderControl>(state->m_sliderGrab.slider)) slider->updateFromMouse();
            return;
        default: return;
    }
}

// ---- triggers ------------------------------------------------------------------------------------

bool Services::triggerExists(int code, bool mouse) {
    NovelState* state = SysVars();
    if (!state) return false;
    const auto& table = mouse ? state->m_mouseTriggers : state->m_keyTriggers;
    auto it = table.find(code);
    return it != table.end() && !it->second.trigger_function.empty();
}

bool Services::triggerExistsByName(const std::wstring& name, bool mouse) {
    NovelState* state = SysVars();
    if (!state) return false;
    const auto& names = mouse ? state->m_mouseNames : state->m_keyNames;
    auto it = names.find(name);
    return it != names.end() && triggerExists(it->second, mouse);
}

bool Services::ExecTrigger(int code, bool mouse) {
    NovelState* state = SysVars();
    if (!state) return false;
    auto cur = pNParser ? getCurParser() : nullptr;
    if (!state->m_screenTransition.image.empty() || parserWaitsFor(cur, WAIT_MSGBOXSEL)) return false;
    auto& table = mouse ? state->m_mouseTriggers : state->m_keyTriggers;
    auto it = table.find(code);
    if (it == table.end()) {
        NHelper::OutputDebugStringF(L"WARNING. TRIGGER NOT FOUND. key:%i, type:%s \n", code,
                                    mouse ? L"mouse" : L"keyboard");
        return false;
    }
    std::wstring name;
    for (const auto& [n, c] : mouse ? state->m_mouseNames : state->m_keyNames)
        if (c == code) {
            name = n;
            break;
        }
    auto main = pNParser ? getMainParser() : nullptr;
    const int mainLine = main ? main->m_readLineNo : 0;
    const Trigger trigger = it->second;
    if (state->m_gameMode || mainLine >= trigger.triggerLine) {
        NHelper::OutputDebugStringF(L"trigger:'%s' exists. trigger-line:%i execute. \n", name, trigger.triggerLine);
        queueTriggerFunction(trigger.trigger_function);
        return true;
    }
    // Editing before the line that bound it: the trigger does not exist there yet.
    NHelper::OutputDebugStringF(L"trigger:'%s' trigger-line:%i > cur-readlinno:%i. remove \n", name,
                                trigger.triggerLine, mainLine);
    table.erase(it);
    return false;
}

void Services::queueTriggerFunction(const std::wstring& commandLine) {
    pushDeferredFunction([commandLine] { TriggerParseExec(commandLine); });
}

void TriggerParseExec(const std::wstring& commandLine) {
    NHelper::OutputDebugStringF(L"\nServices::TriggerParseExec:%s \n\n", commandLine);
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    if (!cur) return;
    TokenList tokens;  // the dispatch splits the line as a script line
    cur->ParseTokens(commandLine, tokens, true);
}

bool Services::StopCurTextboxTextFlow() {
    NovelState* state = SysVars();
    if (!state) return false;
    TextAreaControl* area = currentTextArea(*state);
    if (!area) {
        NHelper::OutputDebugStringF(
            L"\nWARNING. (Services::StopCurTextboxTextFlow) entity:'%s' does not exist or not a textarea  \n",
            state->getCurTextboxName());
        return false;
    }
    if (!area->isFlowing()) return false;
    const float passed = area->getFlowElapsedMs();
    // A click within the first 200 ms of a flow is swallowed: it is most likely the click that
    // started this text.
    if (passed > 200.0f && area->isFlowTimerRunning()) {
        NHelper::OutputDebugStringF(L"TEXT CUR FLOWING: TRIGGER DISPLAY ENTIRE TEXT. passedTime:%fms \n", passed);
        area->setFlowing(false);
    }
    return true;
}

void Services::runSaveSlotBoxAnswer(const std::wstring& box) {
    NovelState* state = SysVars();
    if (!state) return;
    const VariableMap& vars = state->m_variables.get();
    auto named = vars.find(L"ov_msg_triggerBtnName");
    std::shared_ptr<NEntity> entity =
        named == vars.end() ? nullptr : state->m_registry.getEntityWithName(named->second);
    ButtonControl* button = entity ? controlOf<ButtonControl>(entity) : nullptr;
    // The button that opened the box acts on the answer; when nothing can, the box is closed
    // (else the answer would be read again at every step).
    bool acts = button != nullptr;
    if (acts && box == Msg_saveOverwrite) {
        NHelper::OutputDebugStringF(L"\nOVERWRITE SAVE DATA\n");
        state->m_renderMode = 2;  // the save's own drawing; the button's save sets it back
        button->leftClick();
    } else if (acts && box == Msg_saveDelete) {
        NHelper::OutputDebugStringF(L"\nDELETE SAVE DATA\n");
        if (entity->buttonDefaultType() == 4)
            button->leftClick();
        else
            acts = false;
    } else if (acts && box == Msg_loadConfirm) {
        NHelper::OutputDebugStringF(L"\nLOAD DATA\n");
        button->leftClick();
    }
    if (!acts) {
        NHelper::OutputDebugStringF(L"WARNING. (runMsgboxResult) %s was answered, but no slot button acts on it \n", box);
        state->m_msgboxInUse.clear();
    }
}

}  // namespace orv
