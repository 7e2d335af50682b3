// A particle emitter (kind 10, made by the editor's particle preview): it keeps a set number of
// copies of one image alive at random places around a point, each for a random lifetime, and
// replaces each expired copy by a new one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Vector2.hpp>

#include "Entity.h"
#include "NSprite.h"

namespace orv {

struct Texture;
template <class T>
class ResourcePool;

// One particle: a sprite that neither animates nor moves, alive from birth for lifetime ms.
class sParticle : public sSprite {
public:
    void stepAnimation() override {}

    bool expired = true;
    EngineTime birth{};
    float lifetime = 0;
};

class NParticle : public NEntity {
public:
    NParticle(std::wstring name, int layer);

    // Spawns up to the count and drops the expired particles. No tweens, no layer bookkeeping.
    void Update() override;
    // Draws every particle like a sprite of this entity (through the camera when in camera).
    void Draw(int line) override;
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }

    // The particle image from Particles/ through the engine's texture pool (or pool); empties
    // the particles.
    bool loadTexture(const std::wstring& name);
    bool loadTexture(const std::wstring& name, ResourcePool<Texture>& pool);
    // Draws every particle into target as it is, without the scene's camera (the preview window).
    void drawTo(sf::RenderTarget& target) const;
    // Stores the settings and empties the particles; without a texture it logs and changes
    // nothing. extraInt and extraPair are kept for the editor and read by nothing.
    void setParticleInfo(int count, int extraInt, int lifeMin, int lifeMax, sf::Vector2i position,
                         sf::Vector2i spread, sf::Vector2i extraPair);

    const std::vector<sParticle>& particles() const { return m_particles; }
    bool hasTexture() const { return m_pTexture != nullptr; }
    int count() const { return m_count; }
    int extraInt() const { return m_extraInt; }
    sf::Vector2i extraPair() const { return m_extraPair; }

private:
    std::shared_ptr<Texture> m_pTexture;
    std::vector<sParticle> m_particles;
    int m_count = 0;
    int m_extraInt = 0;
    int m_lifeMin = 0;
    int m_lifeMax = 0;
    sf::Vector2i m_position;
    sf::Vector2i m_spread;
    sf::Vector2i m_extraPair;
};

}  // namespace orv
