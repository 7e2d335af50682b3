// The scene camera: a transform kept per script line, through which in-camera entities draw.
#pragma once

#include "Entity.h"
#include "NSprite.h"

namespace orv {

class NCamera : public NEntity {
public:
    NCamera();

    void Update() override;
    void Draw(int) override {}
    sSprite* getCurActiveEntity() override { return newestState(); }
    sSprite* newestState() { return m_CameraStates.empty() ? nullptr : &m_CameraStates.get(); }
    // Before a command changes the camera: a copy of the newest state for the current line.
    sSprite* pushStateTransformable();
    LineStateHistory<sSprite>& states() { return m_CameraStates; }

private:
    LineStateHistory<sSprite> m_CameraStates;
};

}  // namespace orv
