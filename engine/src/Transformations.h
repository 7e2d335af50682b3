// Origin and transform helpers shared by tweens, sprites and the camera.
#pragma once

#include <SFML/Graphics/Transformable.hpp>

namespace orv {

class NEntity;

// Moves the origin and shifts the position by (new origin - old origin) x scale, so that an
// unrotated drawable does not move on screen.
void setOriginKeepPosition(sf::Transformable& t, sf::Vector2f origin);
// Sets the origin of each transformable of entity to the centre of its size, keeping its place:
// the camera centres on the view, other kinds on the texture rectangle of their newest state.
// Logs and does nothing for an entity without a transformable.
void centerEntityOrigin(NEntity& entity);

// The transformable that tweens change: the camera's newest state, a text area's newest text
// state, a movie, else the newest drawable state. Null when the entity has none (or is null).
sf::Transformable* getEntityTransformable(NEntity* entity);
// Before a command changes a transform: pushes a new drawable state for the main script's
// current line and returns its transformable; null when nothing was pushed.
sf::Transformable* pushStateTransformable(NEntity* entity);

}  // namespace orv
