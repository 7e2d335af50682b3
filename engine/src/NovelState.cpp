/*
 * Sets up what a fresh engine state needs before a script is read: the configured entity-type
 * words, the tables from input names to codes, and the default bindings. The constructor copies
 * the words out of the command table, then fills the name tables, then binds the defaults. That
 * order matters because the defaults find their codes by name. Without a command table the type
 * words stay unset and the built-in command name is bound instead.
 */
#include "NovelState.h"

#include <SFML/Window/Keyboard.hpp>

#include "NovelCommands.h"
#include "Services.h"

namespace orv {

NovelState::NovelState() {
    if (Services::pNCommands) {
        const NovelCommands& c = *Services::pNCommands;
        m_typeWords[ntype::ALL] = c.getString(L"Types_all");
        m_typeWords[ntype::BG] = c.getString(L"Types_bg");
        m_typeWords[ntype::CG] = c.getString(L"Types_cg");
        m_typeWords[ntype::TEXTBOX] = c.getString(L"Types_textbox");
        m_typeWords[ntype::BUTTON] = c.getString(L"Types_button");
        m_typeWords[ntype::SYSBUTTON] = c.getString(L"Types_sysButton");
        m_typeWords[ntype::BGM] = c.getString(L"Types_bgm");
        m_typeWords[ntype::SFX] = c.getString(L"Types_sfx");
        m_typeWords[ntype::VOICE] = c.getString(L"Types_voice");
        m_typeWords[ntype::BACKLOG] = c.getString(L"Types_backlog");
        m_typeWords[ntype::CAMERA] = c.getString(L"Types_camera");
    }
    initTriggerNames();
    setDefaultTriggers();
}

void NovelState::initTriggerNames() {
    m_keyNames.clear();
    // This relies on SFML numbering A to Z, Num0 to Num9 and F1 to F12 without gaps: i = 2 gives
    // "c" and sf::Keyboard::A + 2, which is C.
    for (int i = 0; i < 26; ++i) m_keyNames[std::wstring(1, static_cast<wchar_t>(L'a' + i))] = sf::Keyboard::A + i;
    for (int i = 0; i < 10; ++i) m_keyNames[std::wstring(1, static_cast<wchar_t>(L'0' + i))] = sf::Keyboard::Num0 + i;
    m_keyNames[L"esc"] = sf::Keyboard::Escape;
    m_keyNames[L"ctrl.l"] = sf::Keyboard::LControl;
    m_keyNames[L"shift.l"] = sf::Keyboard::LShift;
    m_keyNames[L"ctrl.r"] = sf::Keyboard::RControl;
    m_keyNames[L"shift.r"] = sf::Keyboard::RShift;
    m_keyNames[L"space"] = sf::Keyboard::Space;
    m_keyNames[L"enter"] = sf::Keyboard::Enter;
    m_keyNames[L"+"] = sf::Keyboard::Add;
    m_keyNames[L"-"] = sf::Keyboard::Subtract;
    m_keyNames[L"*"] = sf::Keyboard::Multiply;
    m_keyNames[L"/"] = sf::Keyboard::Divide;
    m_keyNames[L"left"] = sf::Keyboard::Left;
    m_keyNames[L"right"] = sf::Keyboard::Right;
    m_keyNames[L"up"] = sf::Keyboard::Up;
    m_keyNames[L"down"] = sf::Keyboard::Down;
    for (int i = 0; i < 12; ++i) m_keyNames[L"f" + std::to_wstring(i + 1)] = sf::Keyboard::F1 + i;

    m_mouseNames = {{L"l.click", 0}, {L"r.click", 1}, {L"wheel.up", 2}, {L"wheel.down", 3}, {L"wheel.click", 4}};
}

// Needs initTriggerNames first, since at() throws on a name that is not in the tables. It
// overwrites just these three bindings, so Parser::setScriptText clears both maps before calling
// it.
void NovelState::setDefaultTriggers() {
    const std::wstring keyword =
        Services::pNCommands ? Services::pNCommands->currentKeyword(L"continueRead") : std::wstring(L"continueRead");
    const Trigger cont{1, keyword};
    m_mouseTriggers[m_mouseNames.at(L"l.click")] = cont;
    m_mouseTriggers[m_mouseNames.at(L"wheel.down")] = cont;
    m_keyTriggers[m_keyNames.at(L"enter")] = cont;
}

}  // namespace orv
