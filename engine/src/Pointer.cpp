// What lies under the pointer. In play every frame tests the buttons under the pointer for
// hover, and a click goes to every button and slider under it before any mouse trigger; in the
// editor the pointer moves, scales and places the interactable image the host added.
#include "Pointer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "EntityControls.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "ResourcePool.h"
#include "entities/NSprite.h"

namespace orv {

namespace {
using Clock = std::chrono::steady_clock;

// The default type of a backlog voice-replay button: never blocked by an alive region.
constexpr int BUTTON_BACKLOG_VOICE_REPLAY = 9;
// The default type of a message-box button (dialogResult).
constexpr int BUTTON_DIALOG_RESULT = 6;
// The smallest scale the wheel gives the editor's interactable image.
constexpr float kEditorImageMinScale = 0.1f;

bool isButton(const NEntity& e) { return e.getNType() == ntype::BUTTON || e.getNType() == ntype::SYSBUTTON; }

bool isSystemButton(const std::shared_ptr<NEntity>& e) {
    if (e->getNType() == ntype::SYSBUTTON) return true;
    const ButtonControl* button = controlOf<ButtonControl>(e);
    return button && button->isSysButton();
}

// The script whose buttons alone may be used while it reads: the newest alive region whose
// script is still on the parser stack (regions of finished scripts are dropped here).
std::wstring aliveRegion(NovelState& state) {
    if (!state.m_gameMode || state.m_btnAliveRegions.empty()) return {};
    const NParser* stack = Services::pNParser.get();
    state.m_btnAliveRegions.remove_if([stack](const std::wstring& script) { return !stack || !stack->hasParser(script); });
    return state.m_btnAliveRegions.empty() ? std::wstring() : state.m_btnAliveRegions.back();
}
}  // namespace

bool TestIfButtonTouchedOrClickExecuted(int kind, const std::wstring& action) {
    const auto start = Clock::now();
    bool executed = false;
    NovelState* state = Services::SysVars();
    if (!state) return false;
    const std::wstring region = aliveRegion(*state);
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    const std::wstring& curScript = cur ? cur->getScriptName() : EMPTY_WSTRING;
    const sf::Vector2f mouse = Services::getMouseViewPosition();

    // Clicks run sound handlers and scripts that may register entities: walk a snapshot.
    static std::vector<std::shared_ptr<NEntity>> snapshot;
    std::vector<std::shared_ptr<NEntity>> entities;
    entities.swap(snapshot);
    entities.clear();
    state->m_registry.forEach([&](const std::shared_ptr<NEntity>& e) { entities.push_back(e); });

    for (const auto& e : entities) {
        sSprite* drawable = e->getCurActiveEntity();
        if (!drawable) continue;
        const bool button = isButton(*e);
        ButtonControl* control = button ? controlOf<ButtonControl>(e) : nullptr;
        const sf::FloatRect bounds = drawable->getGlobalBounds();
        if (control ? control->touches(mouse, bounds) : bounds.contains(mouse)) {
            if (button) {
                const bool blocked = !region.empty() && curScript == region && e->getSrcScriptName() != region &&
                                     e->buttonDefaultType() != BUTTON_BACKLOG_VOICE_REPLAY;
                if (!blocked && Services::TouchOrClickButton(kind, action, e)) executed = true;
            } else if (e->getNType() == ntype::SLIDER) {
                if (e->getName() == BACKLOG_SCROLLBAR_BALL && !state->m_backlogShown.get(true)) continue;
                if (kind == 2) {
                    NHelper::OutputDebugStringF(L"clicked trackbar \n");
                    state->m_sliderGrab.grabbing = true;
                    state->m_sliderGrab.slider = e;
                }
            }
        } else if (control && !e->hasTweens()) {
            control->showImage(0);
        }
    }
    entities.clear();
    snapshot.swap(entities);

    if (Clock::now() - start > std::chrono::milliseconds(10))
        NHelper::CalcTimePassed(start, L"TestIfButtonTouchedOrClickExecuted");
    return executed;
}

bool Services::TouchOrClickButton(int kind, const std::wstring& action, const std::shared_ptr<NEntity>& entity) {
    ButtonControl* button = controlOf<ButtonControl>(entity);
    if (!button) return false;
    sSprite* drawable = entity->getCurActiveEntity();
    if (!drawable) return false;
    if (button->ignoresTransparency()) {
        // Only the opaque pixels of the image the button shows now are the button (each image
        // keeps its alpha mask: nothing is read back from the graphics card per test).
        const std::shared_ptr<Texture>& texture = drawable->getTexturePtr();
        if (!texture || &texture->m_texture != drawable->getTexture()) return false;
        const sf::Vector2f local = drawable->getInverseTransform().transformPoint(getMouseViewPosition());
        const sf::IntRect rect = drawable->getTextureRect();
        const long x = static_cast<long>(std::floor(local.x)) + rect.left;
        const long y = static_cast<long>(std::floor(local.y)) + rect.top;
        if (!texture->opaqueAt(x, y)) {
            button->showImage(0);
            return false;
        }
    }
    auto cur = pNParser ? getCurParser() : nullptr;
    if (cur && cur->getParserState() == WAIT_MSGBOXSEL && entity->buttonDefaultType() != BUTTON_DIALOG_RESULT)
        return false;
    if (entity->hasTweens()) return true;  // a moving button swallows the pointer
    if (kind == 1) {
        button->showImage(1);
        return true;
    }
    NHelper::OutputDebugStringF(L"button click. name:%s \n", entity->getName());
    button->showImage(2);
    const bool took = action == L"left.click" ? button->leftClick() : button->rightClick();
    if (took) {
        std::weak_ptr<Parser> parser = cur;
        const ParserState stateAtClick = cur ? cur->getParserState() : PARSE_STOP;
        pushDeferredFunction([parser, stateAtClick, entity, action] {
            releaseSelectionWait(parser, stateAtClick, entity, action);
        });
    }
    return took;
}

void Services::releaseSelectionWait(const std::weak_ptr<Parser>& parser, ParserState stateAtClick,
                                    const std::shared_ptr<NEntity>& button, const std::wstring& action) {
    auto p = parser.lock();
    if (!p || !pNParser || !pNParser->contains(p.get())) return;
    if (stateAtClick == WAIT_BTNSEL && !isSystemButton(button)) {
        NHelper::OutputDebugStringF(L"BUTTON CLICK: RELEASING WAIT_BTNSEL \n");
        p->setParserState(PARSE_CONT);
    } else if (stateAtClick == WAIT_MSGBOXSEL && button->buttonDefaultType() == BUTTON_DIALOG_RESULT &&
               action == L"left.click") {
        NHelper::OutputDebugStringF(L"MSGBTN CLICK: RELEASING WAIT_MSGBOXSEL \n");
        p->setParserState(PARSE_CONT);
    }
}

// ---- the editor's interactable image ---------------------------------------------------------------

void Services::ManipulateEntity(const sf::Event& event) {
    NovelState* state = SysVars();
    if (!state || !state->m_editorImage) return;
    sSprite* drawable = state->m_editorImage->getCurActiveEntity();
    if (!drawable) return;
    switch (event.type) {
        case sf::Event::MouseWheelScrolled: {
            // One notch arrives as MouseWheelMoved and MouseWheelScrolled; only the second counts.
            if (event.mouseWheelScroll.wheel != sf::Mouse::VerticalWheel) return;
            const float delta = event.mouseWheelScroll.delta;
            const float step = delta <= -1 ? 0.1f : delta >= 1 ? -0.1f : 0.0f;
            if (step == 0.0f) return;
            // Shrinking stops at 10%: below it the image would vanish, then turn over.
            const sf::Vector2f scale = drawable->getScale() + sf::Vector2f(step, step);
            drawable->setScale(std::max(scale.x, kEditorImageMinScale), std::max(scale.y, kEditorImageMinScale));
            return;
        }
        case sf::Event::MouseButtonPressed: {
            if (event.mouseButton.button != sf::Mouse::Left) return;
            EditorPick pick;
            pick.kind = 2;
            pick.type = 2;
            pick.name = drawable->getImageFileName();
            // Rounded: ten wheel steps of 0.1 are not exactly 1.0 in float.
            pick.zoomPercent = static_cast<int>(std::lround(drawable->getScale().x * 100.0f));
            state->m_editorPick = std::move(pick);
            state->m_editorImage.reset();
            NHelper::OutputDebugStringF(L"chosen manipulate entity coordinates \n");
            return;
        }
        case sf::Event::MouseMoved: {
            drawable->setPosition(getMouseViewPosition());
            EditorPick pick;
            pick.kind = 2;
            pick.type = 1;
            state->m_editorPick = std::move(pick);
            return;
        }
        default: return;
    }
}

}  // namespace orv
