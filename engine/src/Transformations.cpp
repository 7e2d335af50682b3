#include "Transformations.h"

#include "Entity.h"
#include "NHelper.h"
#include "Services.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

namespace orv {

void setOriginKeepPosition(sf::Transformable& t, sf::Vector2f origin) {
    const sf::Vector2f old = t.getOrigin();
    const sf::Vector2f scale = t.getScale();
    t.setOrigin(origin);
    t.move((origin.x - old.x) * scale.x, (origin.y - old.y) * scale.y);
}

void centerEntityOrigin(NEntity& entity) {
    if (entity.getNType() == ntype::CAMERA) {
        auto& camera = static_cast<NCamera&>(entity);
        sSprite* s = camera.newestState();
        if (!s) return;
        sf::Vector2f size = Services::pRenderWindow ? Services::pRenderWindow->getView().getSize() : sf::Vector2f();
        setOriginKeepPosition(*s, {size.x * 0.5f, size.y * 0.5f});
        return;
    }
    sSprite* s = entity.getCurActiveEntity();
    if (!s) {
        NHelper::OutputDebugStringF(L"WARNING. (centerEntityOrigin) '%s' has nothing to centre \n", entity.getName());
        return;
    }
    const sf::IntRect r = s->getTextureRect();
    setOriginKeepPosition(*s, {r.width * 0.5f, r.height * 0.5f});
}

}  // namespace orv
