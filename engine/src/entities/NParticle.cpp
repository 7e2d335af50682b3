/*
 * Keeps a set number of textured particles alive at random places around a point. A texture has to
 * be loaded before setParticleInfo, which otherwise changes nothing. Each Update fills the set up
 * to m_count and then removes the particles whose lifetime has passed; the next Update replaces
 * them.
 */
#include "NParticle.h"

#include <algorithm>
#include <cstdlib>

#include "NHelper.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv {

namespace {
// A draw of the C runtime's generator in centre - half .. centre + half. A negative half width
// counts as its size.
int spawnCoordinate(int centre, int half) {
    // Widened before the sign is turned, as negating the smallest int would overflow. Centre 100
    // and half -20 give h = 20 and a span of 41, so results run from 80 to 120.
    const long long h = half < 0 ? -static_cast<long long>(half) : half;
    const long long span = 2 * h + 1;
    return static_cast<int>(std::rand() % span + (centre - h));
}
}  // namespace

NParticle::NParticle(std::wstring name, int layer) : NEntity(ntype::PARTICLE, std::move(name), layer) {}

bool NParticle::loadTexture(const std::wstring& name) {
    if (Services::pTexturePool) return loadTexture(name, *Services::pTexturePool);
    m_particles.clear();
    m_pTexture.reset();
    NHelper::OutputDebugStringF(L"ERROR. texture does not exist:%s \n", name);
    return false;
}

bool NParticle::loadTexture(const std::wstring& name, ResourcePool<Texture>& pool) {
    // Emptied before the lookup, so a failed load leaves neither particles nor a texture, and
    // Update then does nothing.
    m_particles.clear();
    m_pTexture.reset();
    std::shared_ptr<Texture> tex;
    if (!pool.getNewResource(tex, L"Particles/" + name, false)) {
        NHelper::OutputDebugStringF(L"ERROR. texture does not exist:%s \n", name);
        return false;
    }
    m_pTexture = std::move(tex);
    return true;
}

void NParticle::setParticleInfo(int count, int extraInt, int lifeMin, int lifeMax, sf::Vector2i position,
                                sf::Vector2i spread, sf::Vector2i extraPair) {
    if (!m_pTexture) {
        NHelper::OutputDebugStringF(L"[NParticle::setParticleInfo] ERROR: no texture loaded!");
        return;
    }
    // The old particles go, so that the next Update draws a whole new set from the new values.
    m_particles.clear();
    m_count = count;
    m_extraInt = extraInt;
    m_lifeMin = lifeMin;
    m_lifeMax = lifeMax;
    m_position = position;
    m_spread = spread;
    m_extraPair = extraPair;
}

void NParticle::Update() {
    if (!m_pTexture) return;
    if (m_count > 0 && m_particles.capacity() < static_cast<size_t>(m_count))
        m_particles.reserve(static_cast<size_t>(m_count));
    const EngineTime spawnTime = engineNow();
    // A count of 0 or less spawns nothing.
    while (static_cast<int>(m_particles.size()) < m_count) {
        sParticle p;
        p.setTexture(m_pTexture);
        // Drawn in this order: x, y, lifetime.
        const int x = spawnCoordinate(m_position.x, m_spread.x);
        const int y = spawnCoordinate(m_position.y, m_spread.y);
        p.setPosition(static_cast<float>(x), static_cast<float>(y));
        p.birth = spawnTime;
        // A maximum below the minimum leaves no range to draw from: the minimum it is.
        const long long range = static_cast<long long>(m_lifeMax) - m_lifeMin + 1;
        // Lifetimes are in milliseconds, both ends included: 500 and 800 give a range of 301 and
        // values from 500 to 800.
        p.lifetime = static_cast<float>(range > 0 ? std::rand() % range + m_lifeMin : m_lifeMin);
        p.expired = false;
        m_particles.push_back(std::move(p));
    }
    // Ages are tested after the filling, so an expired particle leaves a gap until the next
    // Update.
    const EngineTime now = engineNow();
    for (sParticle& p : m_particles)
        if (p.lifetime < std::chrono::duration<float, std::milli>(now - p.birth).count()) p.expired = true;
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [](const sParticle& p) { return p.expired; }),
                      m_particles.end());
}

void NParticle::Draw(int) {
    for (const sParticle& p : m_particles) Services::DrawSprite(&p, this);
}

void NParticle::drawTo(sf::RenderTarget& target) const {
    // Draws straight to the given target with each particle's own blend mode, without going
    // through Services::DrawSprite.
    for (const sParticle& p : m_particles) target.draw(p, sf::RenderStates(p.getBlendMode()));
}

}  // namespace orv
