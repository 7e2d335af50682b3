// Tween and placement commands.
#include "CmdHandlers.h"
#include "NovelState.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NCamera.h"

namespace orv {

int ExecuteCameraReset(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    state->m_registry.camera = std::make_shared<NCamera>();
    centerEntityOrigin(*state->m_registry.camera);
    return 0;
}

}  // namespace orv
