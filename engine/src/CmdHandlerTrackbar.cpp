// The slider of a trackbar line (the line's checks are the system commands'): a new slider, or
// the existing one of that name with a new state, on a horizontal track.
#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "Services.h"
#include "entities/NTrackbar.h"

namespace orv {

int placeTrackbar(const TrackbarRequest& request) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    EntityRegistry& reg = state->m_registry;
    auto bar = std::dynamic_pointer_cast<NTrackbar>(reg.getEntityWithName(request.name));
    const bool made = !bar;
    if (made) {
        bar = std::make_shared<NTrackbar>(request.name, request.layer);
    } else {
        bar->clearShaderEffect();
        bar->tweens().clear();
        if (bar->getLayer() != request.layer)
            ExecuteLayer({L"layer", EntityRegistry::exactNamePattern(request.name), std::to_wstring(request.layer)},
                         bar->getLayer());
    }
    if (Services::pRenderWindow) ActivateRenderWindow();
    sSprite* ball = bar->pushNewState(request.line);
    if (!ball->setImage(request.image))
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteTrackbar) the ball image '%s' of slider '%s' could not be loaded: "
                                    L"the slider shows nothing and cannot be dragged%s \n",
                                    request.image, request.name, NHelper::scriptPlace());
    ball->setPosition(request.x, request.y);
    bar->setHorizontalBallRange(request.ballStart, request.ballEnd);
    bar->setVarName(request.varName);
    if (request.hasRange) bar->setTrackRange({request.rangeMin, request.rangeMax});
    if (made) reg.InsNovelEntity(bar, request.layer, request.name);
    return 0;
}

}  // namespace orv
