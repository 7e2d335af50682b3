// The base of every scene object.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/Color.hpp>

#include "LineStateHistory.h"
#include "NovelTypes.h"
#include "Tween.h"

namespace sf {
class Sprite;
}

namespace orv {

class sSprite;

// A fragment shader applied to an entity, with the texts of its variables.
struct ShaderEffect {
    std::wstring shaderName;
    std::vector<std::wstring> vars;
};

class NEntity : public std::enable_shared_from_this<NEntity> {
public:
    NEntity();
    NEntity(NType type, std::wstring name, int layer);
    virtual ~NEntity();

    // Per-frame update; the overrides end with the base update (updateBase).
    virtual void Update();
    virtual void Draw(int line) = 0;
    // The newest drawable state (a sprite-derived drawable), or null.
    virtual sSprite* getCurActiveEntity();
    virtual sSprite* pushNewState(int line);
    virtual void popLastState();
    virtual int getFirstStateLine();
    virtual std::wstring getSrcScriptName();
    // Stops what the entity plays (music stream, movie); nothing for other kinds. Used when
    // entities are removed for good.
    virtual void stopPlayback() {}
    // A sound, voice or music that is audible now.
    virtual bool isPlaying() { return false; }
    // A text area whose text is still flowing letter by letter.
    virtual bool isFlowing() { return false; }
    // What a button's left click does (its ButtonDefaultType); -1 for every other kind.
    virtual int buttonDefaultType() const { return -1; }

    NType getNType() const { return m_nType; }
    void setNType(NType t) { m_nType = t; }
    const std::wstring& getName() const { return m_name; }

    void setLayer(int layer);
    int getLayer() const;
    LineStateHistory<int>& layerHistory() { return m_layers; }

    void setInCamera(bool on) { m_inCamera = on; }
    bool isInCamera() const { return m_inCamera; }

    void setRemoved(bool removed);
    bool isRemoved();
    bool isRemovedOrRemoving();
    LineStateHistory<bool>& removedHistory() { return m_removed; }

    void setShaderEffect(const ShaderEffect& effect, float durationMs);
    void clearShaderEffect() { m_shaderEffects.clear(); }
    std::map<int, ShaderEffect>& getShaderHistory() { return m_shaderEffects; }
    // The newest shader effect, or null.
    const ShaderEffect* newestShaderEffect() const;
    float getShaderElapsed() const;
    float getShaderDuration() const { return m_shaderDuration; }

    std::uint8_t getScriptType() const { return m_scriptType; }
    bool isActive() const { return m_active; }

    // Colour as volume: the one colour interface of every kind.
    virtual sf::Color getColor();
    virtual void setColor(const sf::Color& c);

    void addTween(const Tween& tween);
    void execTweens(int line);
    LineStateHistory<Tween>& tweens() { return m_tweens; }
    bool hasTweens() const { return !m_tweens.empty(); }

protected:
    // The part of Update shared by every kind: layer re-sync and shader trimming in edit mode,
    // then the tweens.
    void updateBase();

    bool m_active = true;
    LineStateHistory<Tween> m_tweens;
    LineStateHistory<int> m_layers{-1};
    NType m_nType = ntype::NONE;
    std::wstring m_name;
    bool m_inCamera = true;
    LineStateHistory<bool> m_removed{false};
    std::map<int, ShaderEffect> m_shaderEffects;
    float m_shaderDuration = 0;
    std::chrono::steady_clock::time_point m_shaderStart{};
    std::uint8_t m_scriptType = 0;

private:
    bool m_layerMoveQueued = false;
};

using EntityPtr = std::shared_ptr<NEntity>;

}  // namespace orv
