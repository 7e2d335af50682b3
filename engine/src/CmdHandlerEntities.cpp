// Background and CG image commands: bg, cg, clear and remove, and HandleCG_InsRm, which
// creates or updates the sprite of a background or CG (the saved-game loader uses it too).
#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NSprite.h"

namespace orv {

using namespace tweencmd;

namespace {

constexpr const wchar_t* DEFAULT_BG_NAME = L"sys_BG";
constexpr double kCoordinateLimit = 1.0e9;

// Stretches a background's state over the render window's view.
void fitToView(sSprite& s) {
    if (!Services::pRenderWindow) return;
    const sf::IntRect rect = s.getTextureRect();
    if (rect.width == 0 || rect.height == 0) return;  // nothing to stretch
    const sf::Vector2f view = Services::pRenderWindow->getView().getSize();
    const float sx = view.x / static_cast<float>(rect.width);
    const float sy = view.y / static_cast<float>(rect.height);
    if (sx != 1.0f || sy != 1.0f) s.setScale(sx, sy);
}

}  // namespace

void HandleCG_InsRm(const TokenList& tokens, NType nType, const std::wstring& name, const std::wstring& image,
                    double x, double y, int layer, const std::wstring& option) {
    ActivateRenderWindow();  // textures are loaded below
    NovelState* state = Services::SysVars();
    if (!state) return;
    EntityRegistry& reg = state->m_registry;
    const int line = mainScriptLine();
    const std::shared_ptr<NEntity> existing = reg.getEntityWithName(name, true);
    const bool startsTransparent = !tokens.empty() && !tokens[0].empty() && tokens[0].back() == L'0';
    if (image.empty()) return;

    std::shared_ptr<NSprite> sprite;
    sSprite kept;
    if (existing) {
        // Running tweens have their say first.
        existing->Update();
        sprite = std::dynamic_pointer_cast<NSprite>(existing);
        if ((existing->getNType() != ntype::CG && existing->getNType() != ntype::BG) || !sprite) {
            NHelper::OutputDebugStringF(L"ERROR. (HandleCG_InsRm) name:'%s' is being used by a non-scg or non-bg%s \n",
                                        existing->getName(), NHelper::scriptPlace());
            return;
        }
        kept = *sprite->newestState();
        sSprite* fresh = sprite->pushNewState(line);
        if (!fresh) return;
        *fresh = sSprite();
        sprite->setRemoved(false);
        for (auto& [key, tween] : sprite->tweens().entries()) tween.removeAtZeroAlpha = false;
        sprite->clearShaderEffect();
        sprite->tweens().clear();
        ExecuteLayer({L"layer", EntityRegistry::exactNamePattern(name), std::to_wstring(layer)},
                     reg.getEntityLayerWithName(name));
        sprite->setLayer(layer);
    } else {
        sprite = std::make_shared<NSprite>(nType, name, layer);
    }

    if (!sprite->setAnimation(image)) {
        // The entity keeps showing its previous image at this line.
        if (existing) *sprite->newestState() = kept;
        return;
    }
    sSprite* s = sprite->getCurActiveEntity();
    ORV_ASSERT(sprite != nullptr && s != nullptr);
    if (!s) return;

    sprite->setInCamera(!isWord(option, WordKeys::CmdOptions_noCamera));
    s->setPosition(static_cast<float>(std::clamp(x, -kCoordinateLimit, kCoordinateLimit)),
                   static_cast<float>(std::clamp(y, -kCoordinateLimit, kCoordinateLimit)));

    const sf::Color c = s->getColor();
    if (!existing) {
        // Opaque from its first update (at once in the editor).
        sprite->setColor(sf::Color(c.r, c.g, c.b, 1));
        if (gameMode()) {
            Tween show(TweenType::COLOR, TweenMethod::LINEAR, engineNow(), 0, false, false);
            show.setInitVals({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1.0f}, true);
            show.setDestVals({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 255.0f});
            sprite->addTween(show);
        } else {
            sprite->setColor(sf::Color(c.r, c.g, c.b, 255));
        }
    }
    if (startsTransparent) {
        // For a later fade-in.
        sprite->tweens().clear();
        sprite->setColor(sf::Color(c.r, c.g, c.b, 0));
    }
    if (nType == ntype::BG) fitToView(*s);
    // (x, y) names the top-left corner.
    centerEntityOrigin(*sprite);
    if (!existing) reg.InsNovelEntity(sprite, layer, name);
}

int ExecuteBG(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    const bool noCamera = tokens.size() == 3 && isWord(tokens[2], WordKeys::CmdOptions_noCamera);
    if (tokens.size() == 2 || noCamera) {
        // The default background: every other background goes, and "sys_BG" shows the image.
        for (const auto& bg : state->m_registry.getEntitiesWithNType(ntype::BG)) bg->setRemoved(true);
        HandleCG_InsRm(tokens, ntype::BG, DEFAULT_BG_NAME, tokens[1], 0, 0, 0, noCamera ? tokens[2] : L"");
        return 0;
    }
    HandleCG_InsRm(tokens, ntype::BG, tokens[1], tokens[2], 0, 0, 0, tokens.size() > 3 ? tokens[3] : L"");
    return 0;
}

int ExecuteCG(const TokenList& tokens) {
    if (tokens.size() < 6) return 0;
    if (!NHelper::isNumber(TokenList(tokens.begin() + 3, tokens.begin() + 6))) return 0;
    const double x = clampedReal(tokens[3], kCoordinateLimit);
    const double y = clampedReal(tokens[4], kCoordinateLimit);
    const int layer = clampedInt(tokens[5]);
    // The option is read only from a line of exactly seven tokens.
    HandleCG_InsRm(tokens, ntype::CG, tokens[1], tokens[2], x, y, layer, tokens.size() == 7 ? tokens[6] : L"");
    return 0;
}

int ExecuteRemove(const TokenList&) { return 0; }

int ExecuteClear(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    EntityRegistry& reg = state->m_registry;
    if (state->m_gameMode) {
        NHelper::OutputDebugStringF(L"\n[ExecuteClear] RemoveEntities - START \n");
        // Every entity (the backlog's own excepted) fades out in 0 ms and is removed.
        const std::wstring all = Services::pNCommands ? Services::pNCommands->getString(WordKeys::Types_all) : L"";
        const TokenList fadeout = {L"fadeout", all, L"0"};
        fadeOutEntities(fadeout, reg.getEntitiesWithNType(ntype::ALL), 0, fadeout.size(), false);
        return 0;
    }
    // The editor: everything stays registered, invisible from this line on.
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    const int line = cur ? cur->m_readLineNo : 0;
    reg.forEach([line](const std::shared_ptr<NEntity>& e) {
        const sf::Color c = e->getColor();
        e->pushNewState(line);
        e->setColor(sf::Color(c.r, c.g, c.b, 0));
    });
    return 0;
}

}  // namespace orv
