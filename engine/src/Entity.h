// The base of every scene object.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>

#include "EngineClock.h"
#include "LineStateHistory.h"
#include "NovelTypes.h"
#include "Tween.h"

namespace sf {
class Shader;
class Sprite;
class Transformable;
}  // namespace sf

namespace orv {

class sSprite;
class FrameSignature;
struct Texture;

// One variable of a shader effect as the frame loop sets it: the uniform "var" + its index
// with a number or a texture.
struct ShaderUniform {
    std::string name;
    float number = 0;
    std::shared_ptr<Texture> texture;
};

// A fragment shader applied to an entity, with the texts of its variables. An empty name is no
// effect.
struct ShaderEffect {
    std::wstring shaderName;
    std::vector<std::wstring> vars;
    // Worked out at the first draw and kept for every later one (an effect is drawn up to 72
    // times a second): the variables as uniforms, up to the first image that did not load
    // (reported then, once); and the shader of the shader table, with the table's generation it
    // was found in (a shader loaded again is found again).
    mutable std::vector<ShaderUniform> uniforms = {};
    mutable bool uniformsResolved = false;
    mutable std::shared_ptr<sf::Shader> shader = nullptr;
    mutable unsigned shaderGeneration = 0;
};

// The base of every kind. A kind keeps its drawable states in a LineStateHistory (a new state per
// command, set with append; see NSprite::pushNewState), which gives the editor a state per line
// and, in play, keeps only the newest one (the rule is in LineStateHistory.h): a looping scene
// stays at the same memory for hours. So in play a push frees the state before it: take a copy
// of what you need from the old state, never a pointer kept across pushNewState.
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
    // Adds to sig what Draw would show at the current line, advancing what Draw advances (frame
    // animations). False when the kind cannot describe its picture: the frame is then drawn
    // anew every time (so a kind without this is always correct, only slower).
    virtual bool addFrameSignature(FrameSignature&) { return false; }
    // What a button's left click does (its ButtonDefaultType); -1 for every other kind.
    virtual int buttonDefaultType() const { return -1; }
    // A copy for the editor's test play, whose line-keyed states, tweens and removal flag are its
    // own: what the play does to it never reaches the edited scene. Every kind whose objects can
    // be copied returns copyForTestPlay(*this); null (the default) means the kind cannot be
    // copied, and test play then shares the object with the edited scene.
    virtual std::shared_ptr<NEntity> cloneForTestPlay() const { return nullptr; }

    // When the entity next changes by itself, on the engine clock (the player sleeps until the
    // earliest due time of the scene, an input or a script line). What an entity must report:
    // the earliest moment its picture or its state changes with no input and no script line
    // (the next frame of a running tween or animation, its next letter or blink, the end of
    // its music), kDueNow for "at the next frame", kNeverDue when it stays as it is.
    // The base answer, kDueNow, is always right but keeps a still page stepping 72 times a
    // second: a kind overrides it with the earliest of baseDueTime() and its own times.
    virtual EngineTime nextDueTime() { return kDueNow; }

    // The transformable that tweens and placement commands change (getEntityTransformable):
    // the newest drawable state by default; the camera its newest state, text areas their
    // newest text state, movies the movie. Null when the entity has none.
    virtual sf::Transformable* getTransformable();
    // Before a command changes the transform: a new drawable state for line and its
    // transformable (pushStateTransformable); pushNewState by default. Null when nothing was
    // pushed.
    virtual sf::Transformable* pushTransformableState(int line);
    // Sets the origin of each transformable to the centre of its size, keeping its place on
    // screen (centerEntityOrigin): the texture rectangle of the newest state by default. False
    // when the entity has nothing to centre.
    virtual bool centerOrigins();
    // Text areas: their letters are placed one by one and follow a position tween by delta.
    virtual void moveLetters(sf::Vector2f delta) { (void)delta; }
    // Text areas: a fade-out that removes the text area ended at alpha 0; the text goes.
    virtual void clearText() {}

    // Update, told the layer list of the registry the entity was found in (the frame loop's
    // walk), which spares the layer re-sync a registry search.
    void UpdateFiledUnder(int layer);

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

    // start: when the effect began. A shader-time tween measuring the effect passes its own
    // start time, so that the tween's end and the effect's end are the same instant.
    void setShaderEffect(const ShaderEffect& effect, float durationMs, EngineTime start = engineNow());
    void clearShaderEffect() { m_shaderEffects.clear(); }
    std::map<int, ShaderEffect>& getShaderHistory() { return m_shaderEffects; }
    // The newest shader effect, or null.
    const ShaderEffect* newestShaderEffect() const;
    float getShaderElapsed() const;
    float getShaderDuration() const { return m_shaderDuration; }
    // Elapsed / duration, 0 to 1; 1 for an effect without duration.
    float getShaderFraction() const;

    std::uint8_t getScriptType() const { return m_scriptType; }
    bool isActive() const { return m_active; }

    // Colour as volume: the one colour interface of every kind.
    virtual sf::Color getColor();
    virtual void setColor(const sf::Color& c);

    void addTween(const Tween& tween);
    void execTweens(int line);
    TweenQueue& tweens() { return m_tweens; }
    bool hasTweens() const { return !m_tweens.empty(); }
    // A queued tween that can still finish (an inert one, made so by a later colour tween, never
    // does).
    bool hasRunningTweens() const {
        for (const auto& [key, tween] : m_tweens.entries())
            if (tween.duration >= 0) return true;
        return false;
    }

protected:
    // A copy of self (of its own kind) for test play, without the bookkeeping of queued work.
    template <class Kind>
    static std::shared_ptr<NEntity> copyForTestPlay(const Kind& self) {
        auto copy = std::make_shared<Kind>(self);
        copy->NEntity::m_pendingLayerMove.reset();
        copy->NEntity::m_filedLayer = kLayerUnknown;
        return copy;
    }

    // The part of Update shared by every kind: layer re-sync and shader trimming in edit mode,
    // then the tweens.
    void updateBase();
    // What the base keeps changing: kDueNow while a tween can still finish or a shader effect
    // runs, else kNeverDue.
    EngineTime baseDueTime() const;

    bool m_active = true;
    TweenQueue m_tweens;
    LineStateHistory<int> m_layers{-1};
    NType m_nType = ntype::NONE;
    std::wstring m_name;
    bool m_inCamera = true;
    LineStateHistory<bool> m_removed{false};
    std::map<int, ShaderEffect> m_shaderEffects;
    float m_shaderDuration = 0;
    EngineTime m_shaderStart{};
    std::uint8_t m_scriptType = 0;

private:
    static constexpr int kLayerUnknown = -2147483647 - 1;
    void resyncLayer();

    // Alive while a queued layer move waits (held by the queued function, run or dropped).
    std::weak_ptr<void> m_pendingLayerMove;
    int m_filedLayer = kLayerUnknown;
    bool m_reportedNoColour = false;
};

using EntityPtr = std::shared_ptr<NEntity>;

}  // namespace orv
