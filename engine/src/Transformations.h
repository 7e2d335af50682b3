// Origin and transform helpers shared by tweens, sprites and the camera.
#pragma once

#include <SFML/Graphics/Transformable.hpp>

namespace orv {

class NEntity;

// Moves the origin and shifts the position by (new origin - old origin) x scale, so that an
// unrotated drawable does not move on screen.
void setOriginKeepPosition(sf::Transformable& t, sf::Vector2f origin);
// Sets the origin of each transformable of entity to the centre of its size, keeping its place.
// Logs and does nothing for an entity without a transformable.
void centerEntityOrigin(NEntity& entity);

}  // namespace orv
