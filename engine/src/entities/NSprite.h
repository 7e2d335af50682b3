// CG images and backgrounds: an entity whose line-keyed states are sSprite drawables.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/BlendMode.hpp>
#include <SFML/Graphics/Sprite.hpp>

#include "Entity.h"
#include "EntityRegistry.h"
#include "NHelper.h"

namespace orv {

struct Texture;

struct AnimFrame {
    std::wstring image;
    int duration = 0;
    std::shared_ptr<Texture> texture;
};

// One displayed state of an image: texture, optional frame animation, flips, blend mode, parent.
class sSprite : public sf::Sprite {
public:
    sSprite() = default;
    sSprite(const sSprite&) = default;
    sSprite& operator=(const sSprite&) = default;
    ~sSprite() override = default;

    // Advances a frame animation (game mode only).
    virtual void stepAnimation();
    // When stepAnimation next shows another frame; kNeverDue without a running animation.
    EngineTime nextFrameTime() const;

    // An animation name of the current state's animation map, or a plain image below Images/.
    // Either way the loop limit, the loops done and the direction start afresh, and the new
    // image is shown as it is (not mirrored).
    bool setImage(const std::wstring& name);
    // Mirrors the image upside down and/or left to right: the pixels of its texture (of every
    // frame of an animation) are copied into new textures, not pooled, named after the images
    // they come from, and the inversion flag of each direction toggles. With neither direction
    // the copies are made unflipped. False, with nothing changed, when the sprite has no texture
    // or a copy cannot be made.
    bool flip(bool vertical, bool horizontal);
    void setTexture(const std::shared_ptr<Texture>& texture);
    const std::shared_ptr<Texture>& getTexturePtr() const { return m_pTexture; }
    std::wstring getImageFileName() const;
    // Shows frame 0 again and plays from there (a finished once-animation gets its frames back).
    void restartAnimation();
    bool isAnimating() const { return m_anim_vec.size() > 1; }
    void flipHorizontal() { invertedHor = !invertedHor; }
    void flipVertical() { invertedVer = !invertedVer; }
    void setBlendMode(const sf::BlendMode& mode) { m_blendMode = mode; }
    const sf::BlendMode& getBlendMode() const { return m_blendMode; }
    void setParentName(const std::wstring& name) {
        m_parentName = name;
        m_parentCache = {};
    }
    const std::wstring& getParentName() const { return m_parentName; }
    // The registered entity named by the parent name (null when none or no parent), without a
    // registry walk per frame.
    std::shared_ptr<NEntity> findParent(const EntityRegistry& registry) const;

    std::wstring m_animName;
    TokenList m_anim_vec;
    EngineTime m_lastFrameTime{};
    std::vector<AnimFrame> m_frames;
    int m_loopLimit = -1;
    int m_loopsDone = -1;
    int m_loopMode = 0;
    int m_frameDuration = -1;
    int m_frameIdx = -1;
    bool m_forward = true;
    bool invertedVer = false;
    bool invertedHor = false;

protected:
    std::wstring m_parentName;
    std::shared_ptr<Texture> m_pTexture;
    sf::BlendMode m_blendMode = sf::BlendAlpha;

private:
    void showTexture(const std::shared_ptr<Texture>& texture, bool resetRect);
    // Frames from the token list (mode, optional xN, images and durations); false when an image
    // is missing or there is none.
    bool buildFrames(const TokenList& tokens, const std::wstring& name);
    void showFirstFrame();

    mutable EntityNameCache m_parentCache;
};

class NSprite : public NEntity {
public:
    NSprite(NType type, std::wstring name, int layer);

    void Update() override;
    void Draw(int line) override;
    bool addFrameSignature(FrameSignature& sig) override;
    // Its tweens, shader effect and the next frame of its animation.
    EngineTime nextDueTime() override;
    sSprite* getCurActiveEntity() override;
    sSprite* pushNewState(int line) override;
    void popLastState() override;
    int getFirstStateLine() override;
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }

    bool setAnimation(const std::wstring& name);
    // The newest state, whether or not it has a texture (before the sprite's first state in the
    // editor: the default state).
    sSprite* newestState();
    LineStateHistory<sSprite>& states() { return m_SpriteStates; }

private:
    LineStateHistory<sSprite> m_SpriteStates;
    bool m_reportedNoTexture = false;
    int m_reportedKey = 0;
};

}  // namespace orv
