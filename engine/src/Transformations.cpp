/*
 * Small helpers that leave the choice of transformable to the entity and add the null checks, the
 * script line and the origin arithmetic.
 */
#include "Transformations.h"

#include "Entity.h"
#include "NHelper.h"
#include "Parser.h"
#include "Services.h"

namespace orv {

void setOriginKeepPosition(sf::Transformable& t, sf::Vector2f origin) {
    const sf::Vector2f old = t.getOrigin();
    const sf::Vector2f scale = t.getScale();
    t.setOrigin(origin);
    // At scale 2, an origin going from 0 to 50 moves the position by 100, which cancels the shift
    // of the drawing.
    t.move((origin.x - old.x) * scale.x, (origin.y - old.y) * scale.y);
}

void centerEntityOrigin(NEntity& entity) {
    if (!entity.centerOrigins())
        NHelper::OutputDebugStringF(L"WARNING. (centerEntityOrigin) '%s' has nothing to centre \n", entity.getName());
}

sf::Transformable* getEntityTransformable(NEntity* entity) { return entity ? entity->getTransformable() : nullptr; }

sf::Transformable* pushStateTransformable(NEntity* entity) {
    if (!entity) return nullptr;
    auto main = Services::pNParser ? Services::getMainParser() : nullptr;
    return entity->pushTransformableState(main ? main->m_readLineNo : 0);
}

}  // namespace orv
