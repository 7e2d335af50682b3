// The scene camera: a transform kept per script line, through which in-camera entities draw.
#pragma once

#include "Entity.h"
#include "NSprite.h"

namespace orv {

class NCamera : public NEntity {
public:
    // Kind 13, "ov_sys_camera", one state: the identity with its pivot in the middle of the view.
    NCamera();

    void Update() override;
    void Draw(int) override {}
    // Only its tweens move it.
    EngineTime nextDueTime() override { return baseDueTime(); }
    // Draws nothing itself; its transform reaches the signature through what it shows.
    bool addFrameSignature(FrameSignature&) override { return true; }
    sSprite* getCurActiveEntity() override { return newestState(); }
    int getFirstStateLine() override { return m_CameraStates.firstKey(); }
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }
    sf::Transformable* getTransformable() override { return newestState(); }
    sf::Transformable* pushTransformableState(int) override { return pushStateTransformable(); }
    // Centres on the render window's view (the camera's states have no texture).
    bool centerOrigins() override;

    // The newest state; while the editor stands before the camera's first state, the default
    // state (the camera there is the identity too).
    sSprite* newestState() { return &m_CameraStates.get(); }
    // Before a command changes the camera: a copy of the newest state for the current line.
    sSprite* pushStateTransformable();
    LineStateHistory<sSprite>& states() { return m_CameraStates; }

private:
    LineStateHistory<sSprite> m_CameraStates;
};

}  // namespace orv
