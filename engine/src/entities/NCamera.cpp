/*
 * Keeps the camera's transform as a history of sprite states whose newest entry the accessors hand
 * out. A command first has the newest state copied through pushStateTransformable and then changes
 * the copy; Update keeps the pivot centred in the editor and runs the base update.
 */
#include "NCamera.h"

#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"

namespace orv {

NCamera::NCamera() : NEntity() {
    m_nType = ntype::CAMERA;
    m_name = L"ov_sys_camera";
    m_CameraStates.set(sSprite(), false);
    setOriginKeepPosition(*newestState(), {0.f, 0.f});
    centerEntityOrigin(*this);
}

bool NCamera::centerOrigins() {
    sSprite* s = newestState();
    const sf::Vector2f size = Services::pRenderWindow ? Services::pRenderWindow->getView().getSize() : sf::Vector2f();
    setOriginKeepPosition(*s, {size.x * 0.5f, size.y * 0.5f});
    return true;
}

sSprite* NCamera::pushStateTransformable() {
    NovelState* state = Services::SysVars();
    // Trimmed before the copy is taken, so that the copy starts from a state that trimming has
    // kept.
    if (state && !state->m_gameMode) m_CameraStates.trim();
    sSprite copy = m_CameraStates.get();
    m_CameraStates.set(std::move(copy), true);
    return newestState();
}

void NCamera::Update() {
    NovelState* state = Services::SysVars();
    if (state && !state->m_application) {
        // The editor's window may change size: keep the pivot in the middle of the view.
        setOriginKeepPosition(*newestState(), {0.f, 0.f});
        centerEntityOrigin(*this);
    }
    if (state && !state->m_gameMode) m_CameraStates.trim();
    updateBase();
}

}  // namespace orv
